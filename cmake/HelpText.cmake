# The help the program shows (F1): the README's sections for users, cut out
# into a Markdown file of its own at build time. Run as a script:
#   cmake -DREADME=<README.md> -DOUTPUT=<help.md> -P HelpText.cmake
# From "## Using Zarn" up to "## Benchmarks", then the sections on moving
# data and on sync, each up to the next heading of its level. A heading that
# is gone from the README stops the build rather than ship a short help.

file(READ ${README} text)
# Every heading is found at a line start, the first one too.
string(PREPEND text "\n")

# The position of the line "## <title>" in `text`, or a fatal error.
function(heading_at title out)
    string(FIND "${text}" "\n## ${title}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "README.md has no section \"## ${title}\" for the help")
    endif()
    math(EXPR at "${at} + 1")
    set(${out} ${at} PARENT_SCOPE)
endfunction()

# The text from `from` up to the next "## " heading after it (or the end).
function(section_from from out)
    math(EXPR body "${from} + 3")
    string(SUBSTRING "${text}" ${body} -1 rest)
    string(FIND "${rest}" "\n## " next)
    if(next EQUAL -1)
        string(SUBSTRING "${text}" ${from} -1 section)
    else()
        math(EXPR length "${next} + 4")
        string(SUBSTRING "${text}" ${from} ${length} section)
    endif()
    set(${out} "${section}" PARENT_SCOPE)
endfunction()

heading_at("Using Zarn" first)
heading_at("Benchmarks" last)
math(EXPR length "${last} - ${first}")
string(SUBSTRING "${text}" ${first} ${length} help)
foreach(title IN ITEMS "Moving data in and out" "Sync with a CardDAV/CalDAV server")
    heading_at("${title}" at)
    section_from(${at} section)
    string(APPEND help "${section}")
endforeach()

# The window's own title names it: the text begins with how to use it.
set(header "F1 opens this help in every window of Zarn; Ctrl+F finds a word in it; Escape closes it.\n\n")
file(WRITE ${OUTPUT}.new "${header}${help}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
