# `make package`: a Debian package made by CPack from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zarn developers")
set(CPACK_PACKAGE_CONTACT "Zarn developers <zarn@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "organizer for several people who share one computer")
# The first line of the description is the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Each person signs in with a user name and a password and works in one themed
control console: a memo pad, an address book, a to-do list and a log book,
with sound cues, buttons that light up under the mouse and a personal title.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZARN_HOMEPAGE})
# The libraries (Qt, libsodium, Qt Multimedia for the sound module) are
# found by dpkg-shlibdeps; the forms' lettering needs the Liberation fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
# libical and libarchive are opened at their first use, not linked: their
# packages are named after their sonames (libfoo.so.3 -> libfoo3).
get_property(opened GLOBAL PROPERTY ZARN_OPENED_LIBRARIES)
foreach(soname IN LISTS opened)
    if(soname MATCHES "^(lib.*)\\.so\\.([0-9]+)$")
        set(name ${CMAKE_MATCH_1})
        set(version ${CMAKE_MATCH_2})
        set(package ${name}${version})
        if(name MATCHES "[0-9]$")
            set(package ${name}-${version})
        endif()
        string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${package}")
    endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
