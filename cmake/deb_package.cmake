# The Debian package (CPack's DEB generator), made by ./package.sh from the
# Release build and by the package tests from theirs: the "player" component
# of the install rules under /usr, stripped, depending on the libraries the
# player and its module need and on the SoundFont MIDI plays with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};player;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "RAVadave <qep98@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for MIDI sequences and WAV audio")
set(CPACK_PACKAGE_DESCRIPTION
    "QEP '98 is a small desktop player for MIDI sequences (.mid, .rmi) and WAV
audio (.wav), in the look of a 1998 desktop. MIDI files play through
FluidSynth with the General MIDI SoundFont; WAV files in every common
encoding through libsndfile. Sound goes to the desktop's sound server
(PulseAudio or PipeWire), or through SDL to ALSA where none answers. Media
keys and the desktop's sound menu control it through MPRIS.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # qep98_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.org/qep98/")
# The libraries, found by dpkg-shlibdeps in deb_shlibdeps.cmake; and the
# SoundFont, which the sequencer opens by its path.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_shlibdeps.cmake)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fluid-soundfont-gm)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
