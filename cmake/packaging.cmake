# What `cmake --install` puts under the prefix, and the Debian package made of it (`cpack -G DEB`):
# the program, its launcher and icons (config/), its AppStream metadata, its manual page and the
# package's own documents. Nothing the tests, the benchmarks or the build use is installed.
if(NOT TARGET moskel-vav)
  return()
endif()
include(GNUInstallDirs)
set(package_name moskel-vav)
set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${package_name})

install(TARGETS moskel-vav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/config/org.kasteb.moskel-vav.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian's documents and the manual page, compressed as the policy asks: best compression, no name
# or time in the header, so that the same text gives the same bytes.
foreach(text changelog moskel-vav.1)
  set(source ${CMAKE_SOURCE_DIR}/packaging/${text})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${CMAKE_BINARY_DIR}/${text}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${package_doc_dir})
install(FILES ${CMAKE_BINARY_DIR}/moskel-vav.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VENDOR kasteb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "visual prompt builder for AI language models")
# The long description as the package shows it, in lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Moskel Vav builds prompts for AI language models out of word blocks: the"
  "user joins noun, verb and other word blocks in a block editor and reads the"
  "prompt they make as it grows."
  "Projects are saved as files, exported as text, Markdown or JSON, and shared"
  "by QR code or on the local network; a prompt can be sent to an AI service"
  "and the answers of several compared. The interface is in Japanese, English"
  "and French.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kasteb <maintainers@kasteb.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries' packages, as dpkg-shlibdeps reads them from the program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Finding the other instances on the local network goes through the Avahi daemon.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS avahi-daemon)
include(CPack)
