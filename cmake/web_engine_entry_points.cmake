# Writes the product's entry points into the web engine (see
# src/platform/gtk/web_engine.h): one jump through a slot per engine
# function the GTK platform library calls, found with nm.
# cmake -DNM=nm -DARCHIVE=libkavo_platform_gtk.a -DASM=out.S -DCPP=out.cpp -P this
execute_process(COMMAND ${NM} -u --format=posix ${ARCHIVE}
    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${NM} failed on ${ARCHIVE}")
endif()
# libsoup (the update feed's HTTP) comes with the engine and is reached the same way.
string(REGEX MATCHALL "(^|\n)(webkit|jsc|soup)_[A-Za-z0-9_]+ U" found "${listing}")
set(names)
foreach(entry IN LISTS found)
    string(REGEX REPLACE "^\n?([A-Za-z0-9_]+) U$" "\\1" name "${entry}")
    list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
    message(FATAL_ERROR "${ARCHIVE} calls no web engine function")
endif()

string(CONCAT asm "# Generated from ${ARCHIVE}: do not edit.\n"
        "    .section .note.GNU-stack,\"\",@progbits\n"
        "    .data\n    .balign 8\n"
        "    .globl kavo_web_engine_slots\n    .hidden kavo_web_engine_slots\n"
        "kavo_web_engine_slots:\n")
string(CONCAT cpp "// Generated from ${ARCHIVE}: do not edit.\n"
        "#include \"platform/gtk/web_engine.h\"\n\n"
        "extern \"C\" void* kavo_web_engine_slots[];\n\nnamespace {\n\n"
        "const char* const kNames[] = {\n")
foreach(name IN LISTS names)
    string(APPEND asm "    .quad kavo_web_engine_not_loaded\n")
    string(APPEND cpp "    \"${name}\",\n")
endforeach()
string(APPEND asm "    .text\n")
set(index 0)
foreach(name IN LISTS names)
    # Hidden: the engine's own calls to these functions must not land here.
    math(EXPR offset "${index} * 8")
    string(APPEND asm "    .globl ${name}\n    .hidden ${name}\n    .type ${name}, @function\n"
                      "${name}:\n    jmp *kavo_web_engine_slots+${offset}(%rip)\n"
                      "    .size ${name}, .-${name}\n")
    math(EXPR index "${index} + 1")
endforeach()
string(APPEND cpp "};\n\nconst kavo::gtk::WebEngineEntryPoints kEntryPoints{kNames, kavo_web_engine_slots, ${count}};\n"
                  "[[maybe_unused]] const bool kDeferred = (kavo::gtk::DeferWebEngine(kEntryPoints), true);\n\n"
                  "}  // namespace\n")
file(WRITE ${ASM} "${asm}")
file(WRITE ${CPP} "${cpp}")
