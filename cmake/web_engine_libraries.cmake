# Writes the libraries the web engine's library brings, each after the ones
# it needs, from ldd and readelf on the engine the program is built against
# (see src/platform/gtk/web_engine.h): the program opens them one at a time.
# cmake -DLDD=ldd -DREADELF=readelf -DENGINE=libwebkit2gtk-4.1.so -DCPP=out.cpp -P this
execute_process(COMMAND ${LDD} ${ENGINE} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${LDD} failed on ${ENGINE}")
endif()
# "soname => path" for every library found; the loader and the kernel's
# shared page have no such line.
string(REGEX MATCHALL "[^\n\t ]+ => /[^\n\t ]+" found "${listing}")
set(left)
foreach(entry IN LISTS found)
    string(REGEX REPLACE " => .*" "" soname "${entry}")
    string(REGEX REPLACE ".* => " "" path "${entry}")
    list(APPEND left ${soname})
    execute_process(COMMAND ${READELF} -d ${path} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${READELF} failed on ${path}")
    endif()
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needs "${dynamic}")
    set(needs_${soname})
    foreach(need IN LISTS needs)
        string(REGEX REPLACE ".*\\[(.+)\\]" "\\1" need "${need}")
        list(APPEND needs_${soname} ${need})
    endforeach()
endforeach()

# Each round takes the libraries whose needs are all listed (or are not the
# engine's to load: the loader itself); a cycle ends it in ldd's order.
set(ordered)
while(left)
    set(taken)
    foreach(soname IN LISTS left)
        set(ready TRUE)
        foreach(need IN LISTS needs_${soname})
            list(FIND left ${need} pending)
            if(NOT pending EQUAL -1)
                set(ready FALSE)
            endif()
        endforeach()
        if(ready)
            list(APPEND taken ${soname})
        endif()
    endforeach()
    if(NOT taken)
        set(taken ${left})
    endif()
    list(APPEND ordered ${taken})
    list(REMOVE_ITEM left ${taken})
endwhile()

string(CONCAT cpp "// Generated from ${ENGINE}: do not edit.\n"
        "extern \"C\" const char* const kavo_web_engine_libraries[] = {\n")
foreach(soname IN LISTS ordered)
    string(APPEND cpp "    \"${soname}\",\n")
endforeach()
string(APPEND cpp "    nullptr};\n")
file(WRITE ${CPP} "${cpp}")
