#include "platform/gtk/page_dialogs.h"

#include <string>

#include "platform/gtk/gtk_handles.h"
#include "platform/gtk/gtk_platform.h"

namespace kavo::gtk {

namespace {

constexpr const char* kOkLabel = "确定";
constexpr const char* kCancelLabel = "取消";

using ScriptDialogRef = Owner<WebKitScriptDialog, webkit_script_dialog_unref>;

// Held across the modal loop, which may end with the box destroyed.
GObjectPtr<GtkWidget> NewPageDialog(GtkWindow* parent, const std::string& caption,
                                    const std::string& text, bool withCancel) {
    GObjectPtr<GtkWidget> held = GObjectPtr<GtkWidget>::Share(
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_OTHER,
                               GTK_BUTTONS_NONE, "%s", text.c_str()));
    GtkWidget* dialog = held.Get();
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog),
                            parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), kOkLabel, GTK_RESPONSE_OK);
    if (withCancel) gtk_dialog_add_button(GTK_DIALOG(dialog), kCancelLabel, GTK_RESPONSE_CANCEL);
    // Return answers OK wherever the focus is, as in a browser.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return held;
}

}  // namespace

void AnswerPageDialog(GtkPlatform& platform, GtkWindow* parent, WindowHandle owner,
                      WebKitScriptDialog* dialog) {
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return;
    }
    const gchar* message = webkit_script_dialog_get_message(dialog);
    std::string text = message ? message : "";
    // The box runs a nested loop, in which the page's view may end: the
    // dialog is kept until the page has its answer.
    ScriptDialogRef held(webkit_script_dialog_ref(dialog));
    GObjectPtr<GtkWidget> owned = NewPageDialog(parent, platform.ApplicationName().ToUtf8(), text,
                                                type != WEBKIT_SCRIPT_DIALOG_ALERT);
    GtkWidget* box = owned.Get();
    GObjectPtr<GtkWidget> ownedEntry;
    GtkWidget* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        ownedEntry = GObjectPtr<GtkWidget>::Share(gtk_entry_new());
        entry = ownedEntry.Get();
        const gchar* initial = webkit_script_dialog_prompt_get_default_text(dialog);
        gtk_entry_set_text(GTK_ENTRY(entry), initial ? initial : "");
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))),
                         entry, FALSE, FALSE, 0);
        gtk_widget_grab_focus(entry);
    } else if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box),
                                                                   GTK_RESPONSE_OK)) {
        gtk_widget_grab_focus(ok);
    }
    // A window outside the client's own is kept from input by a modal grab.
    if (!owner) gtk_window_set_modal(GTK_WINDOW(box), TRUE);
    int response = platform.RunOwnedDialog(owner, box, text, true);
    bool accepted = response == GTK_RESPONSE_OK;
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // Without an answer the page's prompt returns null.
            webkit_script_dialog_prompt_set_text(
                dialog, accepted ? gtk_entry_get_text(GTK_ENTRY(entry)) : nullptr);
            break;
        default:
            break;
    }
    gtk_widget_destroy(box);
}

}  // namespace kavo::gtk
