# cmake -DOBJECTS=<list> -DOUTPUT_DIR=... -DCONFIG_TEMPLATE=... -DPC_TEMPLATE=...
#       -DCMAKE_DIR=... -DPKGCONFIG_DIR=... -DLIBDIR=... -DINCLUDEDIR=...
#       -DVERSION=... -DQT_VERSION=... -P write_package_files.cmake
# Writes the package files from the object files the build made: each is
# installed under its own name into LIBDIR/tessaro.

set(names)
foreach(object IN LISTS OBJECTS)
    get_filename_component(name ${object} NAME)
    list(APPEND names ${name})
endforeach()
list(LENGTH names count)
list(REMOVE_DUPLICATES names)
list(LENGTH names distinct)
if(NOT count EQUAL distinct)
    message(FATAL_ERROR "two object files of vertab share a name and would overwrite each other: ${OBJECTS}")
endif()

# The files find the installed prefix from where they stand.
file(RELATIVE_PATH CONFIG_TO_PREFIX /prefix/${CMAKE_DIR} /prefix)
file(RELATIVE_PATH PC_TO_PREFIX /prefix/${PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" CONFIG_TO_PREFIX "${CONFIG_TO_PREFIX}")
string(REGEX REPLACE "/$" "" PC_TO_PREFIX "${PC_TO_PREFIX}")

set(VERTAB_OBJECTS ${names})
set(PC_OBJECTS)
foreach(name IN LISTS names)
    string(APPEND PC_OBJECTS " \${libdir}/tessaro/${name}")
endforeach()

configure_file(${CONFIG_TEMPLATE} ${OUTPUT_DIR}/TessaroConfig.cmake @ONLY)
configure_file(${PC_TEMPLATE} ${OUTPUT_DIR}/tessaro-vertab.pc @ONLY)
