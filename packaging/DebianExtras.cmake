# Run by CPack after the install into its staging folder: files that only the
# Debian package carries (lintian's overrides), not `make install`.
set(folder "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${folder}")
configure_file("${CPACK_KOVA_PACKAGING_DIR}/lintian-overrides" "${folder}/kovamux" COPYONLY)
file(CHMOD "${folder}/kovamux" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
