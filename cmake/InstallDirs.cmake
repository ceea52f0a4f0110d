# Where an installation puts Zarn, following the usual layout under the
# prefix: the program in bin/, artwork, sounds and templates in share/zarn/,
# the sound module in lib/zarn/. The program reaches the last two from its
# own folder, so these paths are relative to the program's.
include(GNUInstallDirs)

set(ZARN_APP_ID org.zarn.Zarn)
set(ZARN_INSTALL_ASSETDIR ${CMAKE_INSTALL_DATADIR}/zarn)
set(ZARN_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/zarn)
file(RELATIVE_PATH ZARN_ASSETS_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/zarn)
file(RELATIVE_PATH ZARN_MODULE_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/zarn)

# The hicolor icons that the asset generator draws (tools/).
set(ZARN_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ZARN_ICON_SIZES 16 22 24 32 48 64 128 256 512)
