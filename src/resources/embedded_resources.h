#pragma once

#include <string_view>

// The data the client ships with, compiled in by the build (library
// kavo_resources) from the files of resources/. Each view stays valid for the
// whole process; a view is empty when its file was absent at build time.
namespace kavo::resources {

std::string_view SkinArchive();   // skin.zip packed from resources/skin/
std::string_view ClientConfig();  // resources/config.xml
std::string_view AppIcon();       // resources/app.ico
std::string_view TrayMenu();      // resources/tray_menu.xml
std::string_view OperatorDocument();  // resources/operator.xml

}  // namespace kavo::resources
