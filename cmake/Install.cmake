# What `cmake --install` puts where, under the usual Linux layout of the prefix.
include(GNUInstallDirs)

# Folders made by the install get the usual permissions whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(lorimel_resources ${PROJECT_SOURCE_DIR}/resources)
set(lorimel_datadir ${CMAKE_INSTALL_DATADIR})
# Drawn by resources/draw_resources.py.
set(LORIMEL_ICON_SIZES 16 22 24 32 48 64 128 256)

# Programs.
foreach(program lorimel lorimel-cli lorimel-thumbnailer)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# lorimel-cli's Qt formats, loaded by the program from ../LIBDIR/lorimel
# beside its own folder (see cli/CMakeLists.txt); a private module, not a
# library for other programs.
if(TARGET lorimel-qtformats)
  install(TARGETS lorimel-qtformats LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/lorimel)
endif()

# The thumbnailer's Qt path, run by the program from ../LIBDIR/lorimel
# beside its own folder (see thumbnailer/CMakeLists.txt).
if(TARGET lorimel-thumbnailer-qt)
  install(TARGETS lorimel-thumbnailer-qt RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/lorimel)
endif()

# Manual pages, compressed as the distributions ship them.
set(man_pages lorimel-cli.1 lorimel-thumbnailer.1)
if(TARGET lorimel)
  list(APPEND man_pages lorimel.1)
endif()
find_program(LORIMEL_GZIP gzip)
set(man_outputs)
foreach(page ${man_pages})
  if(LORIMEL_GZIP)
    set(out ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${LORIMEL_GZIP} -9 -n -c ${lorimel_resources}/man/${page} > ${out}
      DEPENDS ${lorimel_resources}/man/${page}
      VERBATIM)
  else()
    set(out ${lorimel_resources}/man/${page})
  endif()
  list(APPEND man_outputs ${out})
endforeach()
add_custom_target(lorimel_man_pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The WSQ file type, its icon and its thumbnails.
install(FILES ${lorimel_resources}/mime/lorimel.xml DESTINATION ${lorimel_datadir}/mime/packages)
foreach(size ${LORIMEL_ICON_SIZES})
  install(FILES ${lorimel_resources}/icons/hicolor/${size}x${size}/mimetypes/image-x-wsq.png
          DESTINATION ${lorimel_datadir}/icons/hicolor/${size}x${size}/mimetypes)
endforeach()
if(TARGET lorimel-thumbnailer)
  install(FILES ${lorimel_resources}/lorimel.thumbnailer DESTINATION ${lorimel_datadir}/thumbnailers)
endif()

# The viewer in the desktop's menus and software centres.
if(TARGET lorimel)
  install(FILES ${lorimel_resources}/lorimel.desktop DESTINATION ${lorimel_datadir}/applications)
  install(FILES ${lorimel_resources}/lorimel.metainfo.xml DESTINATION ${lorimel_datadir}/metainfo)
  foreach(size ${LORIMEL_ICON_SIZES})
    install(FILES ${lorimel_resources}/icons/hicolor/${size}x${size}/apps/lorimel.png
            DESTINATION ${lorimel_datadir}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

if(TARGET lorimel-cli)
  install(FILES ${lorimel_resources}/completion/lorimel-cli
          DESTINATION ${lorimel_datadir}/bash-completion/completions)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${lorimel_resources}/copyright
        DESTINATION ${lorimel_datadir}/doc/lorimel)
