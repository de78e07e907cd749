# What `cmake --install` puts where, and the Debian packages `cpack -G DEB`
# builds from it. The programs go to bin/ together: tarnel finds tarnel-ui
# beside itself, and tarnel-select finds it there too.
#
# Two components, packaged apart: "console" (package tarnel: the console
# tool, its manual page and shell completion) and "desktop" (package
# tarnel-ui: the two windowed programs, which need GTK and WebKitGTK).
include(GNUInstallDirs)

# Installing and packaging take what was built and build nothing: make
# install and make deb build first, and the install test packages while the
# other tests run, when a build of everything would race them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

configure_file(${CMAKE_SOURCE_DIR}/docs/tarnel.1.in ${CMAKE_BINARY_DIR}/docs/tarnel.1 @ONLY)
install(TARGETS tarnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
install(FILES ${CMAKE_BINARY_DIR}/docs/tarnel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT console)
install(FILES ${CMAKE_SOURCE_DIR}/completions/tarnel.bash RENAME tarnel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT console)
# Where Debian's zsh looks for the completion of installed packages.
install(FILES ${CMAKE_SOURCE_DIR}/completions/_tarnel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT console)
if(TARNEL_UI)
  install(TARGETS tarnel-ui tarnel-select RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
endif()

# tarnel_debian_package(FILE VAR): the Debian package that holds the real
# file behind FILE (a library's development link), or empty off Debian.
function(tarnel_debian_package file var)
  set(${var} "" PARENT_SCOPE)
  find_program(DPKG_QUERY dpkg-query)
  if(NOT DPKG_QUERY OR NOT EXISTS "${file}")
    return()
  endif()
  file(REAL_PATH "${file}" real)
  execute_process(COMMAND ${DPKG_QUERY} -S "${real}" OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND owner MATCHES "^([^:,]+)")
    set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  endif()
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "structural three-way merge of XML files")
set(CPACK_PACKAGE_CONTACT "Tarnel developers <tarnel@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries the programs link are found in them by dpkg-shlibdeps; the
# ones they load only when needed are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENTS_ALL console)

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME tarnel)
set(CPACK_COMPONENT_CONSOLE_DESCRIPTION
    "Structural three-way merge of XML files: the console tool\n"
    "tarnel merges base, local and remote versions of an XML file by its elements,\n"
    "keeps every byte nobody changed, and serves as git's merge driver.")
tarnel_debian_package("${LIBGIT2_FILE}" TARNEL_LIBGIT2_PACKAGE)
# libgit2 is loaded at the first line merge; git is run by the merge driver.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS "git")
if(TARNEL_LIBGIT2_PACKAGE)
  string(PREPEND CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS "${TARNEL_LIBGIT2_PACKAGE}, ")
endif()

if(TARNEL_UI)
  list(APPEND CPACK_COMPONENTS_ALL desktop)
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME tarnel-ui)
  set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
      "Structural three-way merge of XML files: the desktop application\n"
      "tarnel-ui reviews a merge node by node and edits the rules; tarnel-select\n"
      "opens it as git's merge tool for XML files.")
  # WebKitGTK is loaded when the window starts, so that its absence can be said.
  find_library(WEBKIT_FILE NAMES webkit2gtk-4.1 HINTS ${WEBKIT_HEADERS_LIBRARY_DIRS})
  tarnel_debian_package("${WEBKIT_FILE}" TARNEL_WEBKIT_PACKAGE)
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "tarnel (= ${PROJECT_VERSION})")
  if(TARNEL_WEBKIT_PACKAGE)
    string(APPEND CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS ", ${TARNEL_WEBKIT_PACKAGE}")
  endif()
endif()

include(CPack)
