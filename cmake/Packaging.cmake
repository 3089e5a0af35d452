# Debian packages of the installed files: cpack -G DEB (or the `package`
# target) makes lorimel (the programs) and, when the Python package is built,
# python3-lorimel (the module for Debian's python3), so that the viewer does
# not pull in Python and NumPy and the module follows Debian's Python rules.
# Configure with -DCMAKE_INSTALL_PREFIX=/usr: the private module folder is then
# /usr/lib/<multiarch>/lorimel and the Python one /usr/lib/python3/dist-packages.
#
# No maintainer scripts: shared-mime-info, desktop-file-utils, the icon cache
# and man-db watch their folders with dpkg file triggers and refresh their
# databases when this package adds or removes files there.
set(LORIMEL_PACKAGE_MAINTAINER "Morvanet <packages@morvanet.invalid>" CACHE STRING
    "Maintainer named in the Debian package")

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages want -DCMAKE_INSTALL_PREFIX=/usr (now ${CMAKE_INSTALL_PREFIX}): "
                 "with another prefix the private module lands in /usr/lib/lorimel, which makes CPack add ldconfig calls")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lorimel)
set(CPACK_PACKAGE_VENDOR Morvanet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${LORIMEL_PACKAGE_MAINTAINER})
# Each package's summary is the first line of its own description (a summary
# common to all would be put before every description).
set(lorimel_summary "viewer and converter for WSQ fingerprint images")
set(CPACK_PACKAGE_DESCRIPTION
"Lorimel views and converts grayscale fingerprint images compressed with WSQ
(the FBI's Wavelet Scalar Quantization) and the raster formats around them:
JPEG 2000, PNG, JPEG, BMP, TIFF, ICO, PBM, PGM, PPM, GIF, TGA, PCX, SGI RGB,
PSD, IFF ILBM, CEL and the data of ANSI/NIST-ITL Type-8 signature records.

The package holds the viewer (lorimel), a command-line converter for scripts
and servers (lorimel-cli), and a thumbnailer that shows WSQ and JPEG 2000
previews in file managers.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries found by dpkg-shlibdeps (Qt for lorimel-cli through its Qt
# formats module in LIBDIR/lorimel), plus what Qt loads at run time: the
# platform plugins (the window cannot start without them) and the TIFF reader.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins")
# The update check verifies the server against the system's authorities; the
# SVG icon engine draws the window's glyphs sharp at any scale (without it the
# bitmaps are shown).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, hicolor-icon-theme, ca-certificates, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lorimel)
set(CPACK_DEBIAN_LORIMEL_PACKAGE_NAME lorimel)
set(CPACK_DEBIAN_LORIMEL_DESCRIPTION "${lorimel_summary}\n${CPACK_PACKAGE_DESCRIPTION}")
if(TARGET lorimel_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-lorimel)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
"WSQ fingerprint images for Python, Pillow and Dask
The lorimel module reads, writes and converts grayscale fingerprint images
compressed with WSQ (the FBI's Wavelet Scalar Quantization) and the raster
formats around them, with the same codec and conversions as lorimel-cli:
NumPy arrays in and out, WSQ bytes in memory, a Pillow plugin
(import lorimel.pillow) and conversion of folder trees on a Dask cluster
(lorimel.distributed).")
  # The extension is built for this interpreter's version only.
  string(CONCAT CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${LORIMEL_PYTHON_VERSION_MAJOR}.${LORIMEL_PYTHON_VERSION_MINOR}), "
    "python3 (<< ${LORIMEL_PYTHON_VERSION_MAJOR}.${LORIMEL_PYTHON_NEXT_MINOR}), python3-numpy, "
    "qt6-image-formats-plugins")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pil")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-distributed")
endif()

# Debian wants a compressed changelog beside the copyright file.
# Dated by the day of the build (or SOURCE_DATE_EPOCH), so it only changes daily.
string(TIMESTAMP lorimel_changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package-doc/changelog CONTENT
"lorimel (${PROJECT_VERSION}) stable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${LORIMEL_PACKAGE_MAINTAINER}  ${lorimel_changelog_date}
" @ONLY)
find_program(LORIMEL_GZIP gzip)
if(LORIMEL_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package-doc/changelog.gz
    COMMAND ${LORIMEL_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/package-doc/changelog
            > ${PROJECT_BINARY_DIR}/package-doc/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/package-doc/changelog
    VERBATIM)
  add_custom_target(lorimel_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/package-doc/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/package-doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lorimel)
  if(TARGET lorimel_python)
    install(FILES ${PROJECT_BINARY_DIR}/package-doc/changelog.gz ${PROJECT_SOURCE_DIR}/resources/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-lorimel COMPONENT python)
  endif()
endif()

include(CPack)
