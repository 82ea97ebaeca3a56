# cmake/Packaging.cmake - the Debian package: `cpack -G DEB` in the build
# folder (scripts/make-package builds, packs and checks it with lintian)
# makes paginor_<version>_<arch>.deb of everything `cmake --install` puts
# under /usr: the reader, mkzin and its helpers, the shared files, the
# manual pages, the desktop entry and the file type. The desktop and MIME
# databases are the system's to update (dpkg triggers of
# desktop-file-utils and shared-mime-info), so nothing of them is packed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME paginor)
set(CPACK_PACKAGE_VERSION 2.0.0)
set(CPACK_PACKAGE_CONTACT "Paginor developers <paginor@example.org>")
set(CPACK_PACKAGE_VENDOR "Paginor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader for disk magazines (.zin issues)")
# The long description under the summary line (CPack indents each line).
set(CPACK_PACKAGE_DESCRIPTION "Paginor reads disk magazines: each issue is one .zin file, a bzip2-packed
Allegro datafile of articles in a small HTML-like markup, pictures and an
XM module. It shows the articles on a skinned 640x480 page scaled to the
screen, with links, history, bookmarks and finding in every article, and
plays the issue's music.
.
mkzin builds issues from folders of web pages and pictures, checks them
the way the reader reads them, and takes old issues apart.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Libraries from dpkg-shlibdeps; by name the fonts the shared SYSTEM and
# FONTS folders link to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fonts-terminus-otb, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The staged tree made Debian's: manual pages compressed, the copyright and
# changelog in the documentation folder.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-tree.cmake)
set(PAGINOR_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/data/debian)
set(CPACK_PAGINOR_DEBIAN_DIR ${PAGINOR_DEBIAN_DIR})
include(CPack)
