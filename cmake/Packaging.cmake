# The Debian package of the program (`make package`, scripts/build-package),
# made by CPack from what the build already holds: neither installing nor the
# `package` target builds anything (the two CMAKE_SKIP_*_ALL_DEPENDENCY), so
# the program and its web-process extension must have been built first.
#
# /usr/lib/corvantile-studio/   the program, with web-extension/ beside it
#                               (where the window host looks for it)
# /usr/bin/corvantile-studio    a link to the program
# /usr/share/applications/      the desktop entry
# /usr/share/icons/hicolor/     the icons of src/app/icons at 32, 128 and 256 pixels
# /usr/share/doc/corvantile-studio/  copyright and changelog
set(CORVANTILE_PACKAGE_MAINTAINER "Corvantile Studio <paquets@corvantile.example>"
  CACHE STRING "Maintainer field of the Debian package: name <address>")
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(packaging_sources ${PROJECT_SOURCE_DIR}/src/app/packaging)
set(packaging_build ${PROJECT_BINARY_DIR}/packaging)
set(program_folder lib/corvantile-studio)
file(MAKE_DIRECTORY ${packaging_build})

install(TARGETS corvantile-studio RUNTIME DESTINATION ${program_folder})
install(TARGETS corvantile_bytes_extension LIBRARY DESTINATION ${program_folder}/web-extension)
file(CREATE_LINK ../${program_folder}/corvantile-studio ${packaging_build}/corvantile-studio SYMBOLIC)
install(FILES ${packaging_build}/corvantile-studio DESTINATION bin)
install(FILES ${packaging_sources}/com.corvantile.studio.desktop DESTINATION share/applications)
foreach(icon IN ITEMS "32x32.png|32x32" "128x128.png|128x128" "128x128@2x.png|256x256")
  string(REPLACE "|" ";" icon ${icon})
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/src/app/icons/${file} DESTINATION share/icons/hicolor/${size}/apps
    RENAME corvantile-studio.png)
endforeach()

# The changelog of a native package, compressed without a timestamp.
string(TIMESTAMP package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${packaging_sources}/changelog.in ${packaging_build}/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -c ${packaging_build}/changelog
  OUTPUT_FILE ${packaging_build}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${packaging_sources}/copyright ${packaging_build}/changelog.gz
  DESTINATION share/doc/corvantile-studio)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvantile-studio)
set(CPACK_PACKAGE_VENDOR "Corvantile Studio")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plateforme locale de signalisation ferroviaire")
# Debian asks for a longer description below the summary.
set(CPACK_PACKAGE_DESCRIPTION [=[
Poste de travail des équipes qui vérifient et entretiennent les
installations de signalisation ferroviaire sur les chantiers : cahiers VT,
fiches d'anomalie, de maintenance, de câbles et de travaux, essais de
batteries, missions et planning, plans et cartes, bibliothèque de
références signée.]=])
set(CPACK_PACKAGE_CONTACT ${CORVANTILE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries through dpkg-shlibdeps; the French text-recognition data
# Tesseract loads by name; xdg-open for the addresses the program opens and a
# Secret Service for its keychain.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-fra")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
