# The GUI-free libraries may include only their own headers, those of the
# GUI-free libraries they link, and no header of Qt's GUI modules: a core
# source that includes a window's header fails the configure step, not
# only the link.
#
if(CMAKE_SCRIPT_MODE_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()

# zarn_core_include_problems(<file> <allowed headers> <gui include dirs> <out>)
#   sets <out> to one line per forbidden include of <file>. <allowed
#   headers> are paths relative to src/ ("store/Status.h").
function(zarn_core_include_problems file allowed gui_dirs out)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    set(problems "")
    foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
            set(header ${CMAKE_MATCH_1})
            # Generated files (moc) and headers beside the source are the
            # library's own.
            if(header MATCHES "^moc_|\\.moc$" OR NOT header MATCHES "/")
                continue()
            endif()
            if(NOT header IN_LIST allowed)
                list(APPEND problems "${file}: ${header}")
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
            set(header ${CMAKE_MATCH_1})
            foreach(dir IN LISTS gui_dirs)
                if(EXISTS "${dir}/${header}" AND NOT IS_DIRECTORY "${dir}/${header}")
                    list(APPEND problems "${file}: <${header}>")
                    break()
                endif()
            endforeach()
        endif()
    endforeach()
    set(${out} ${problems} PARENT_SCOPE)
endfunction()

# zarn_check_core_includes(<file> <allowed headers> <gui include dirs> <heading>)
#   stops with <heading> and the forbidden includes of <file>, if any.
function(zarn_check_core_includes file allowed gui_dirs heading)
    zarn_core_include_problems(${file} "${allowed}" "${gui_dirs}" problems)
    if(problems)
        list(JOIN problems "\n  " text)
        message(FATAL_ERROR "${heading}\n  ${text}")
    endif()
endfunction()

# As a script (the test of this check): cmake -DFILE=... -DALLOWED=a;b
# -DGUI_DIRS=... -P CoreIncludes.cmake fails when FILE has a problem.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED FILE)
    zarn_check_core_includes(${FILE} "${ALLOWED}" "${GUI_DIRS}" "forbidden includes:")
endif()
