# Copies the installation data into the application directory DST. The copied
# folders are laid out afresh each time: file(COPY) skips files whose time
# stamps look unchanged, which would leave an edited script behind. docs/ is
# left alone: the user guide is typeset into it by its own build step.
file(REMOVE_RECURSE ${DST}/openocd ${DST}/scripts ${DST}/firmware)
file(MAKE_DIRECTORY ${DST}/openocd/bin ${DST}/scripts ${DST}/firmware ${DST}/docs)
file(COPY ${SRC}/platform/openocd/ DESTINATION ${DST}/openocd USE_SOURCE_PERMISSIONS)
file(COPY ${SRC}/platform/scripts/ DESTINATION ${DST}/scripts)
file(COPY ${SRC}/platform/firmware/ DESTINATION ${DST}/firmware)
if(EXISTS ${SRC}/config/vxpconfig.cfg)
  file(COPY ${SRC}/config/vxpconfig.cfg DESTINATION ${DST}/scripts)
endif()
if(EXISTS ${SRC}/config/vxpdirs.xml)
  file(COPY ${SRC}/config/vxpdirs.xml DESTINATION ${DST})
endif()
