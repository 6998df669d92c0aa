# cmake -DBUILD_DIR=... -DSTAGING=... -DBINDIR=... -DLIBDIR=... -DINCLUDEDIR=...
#       -DDATADIR=... -DDESKTOP_FILE_VALIDATE=... -DCONSUMER_SOURCE=...
#       -DCXX_COMPILER=... -DQT5_DIR=... -P check_install.cmake

# Runs a command; stops the check with its output when it fails.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
    endif()
    set(run_output "${out}${err}" PARENT_SCOPE)
endfunction()

set(prefix ${STAGING}/prefix)
file(REMOVE_RECURSE ${STAGING})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file
        ${BINDIR}/tessaro
        ${INCLUDEDIR}/tessaro/vertab.h
        ${DATADIR}/tessaro/Axis.STL
        ${DATADIR}/applications/tessaro.desktop
        ${DATADIR}/icons/hicolor/scalable/apps/tessaro.svg)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
file(GLOB objects ${prefix}/${LIBDIR}/tessaro/*.o)
if(NOT objects)
    message(FATAL_ERROR "no object files installed in ${LIBDIR}/tessaro")
endif()

if(NOT DESKTOP_FILE_VALIDATE)
    message(FATAL_ERROR "desktop-file-validate not found: tools/setup.sh installs desktop-file-utils")
endif()
run("desktop-file-validate" ${DESKTOP_FILE_VALIDATE} ${prefix}/${DATADIR}/applications/tessaro.desktop)
# It exits 0 on mere warnings; those count too.
if(NOT run_output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate complains:\n${run_output}")
endif()

run("configuring a program against the installed module" ${CMAKE_COMMAND}
    -S ${CONSUMER_SOURCE} -B ${STAGING}/consumer
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DQt5_DIR=${QT5_DIR}
    -DTESSARO_PREFIX=${prefix} -DTESSARO_LIBDIR=${LIBDIR} -DTESSARO_INCLUDEDIR=${INCLUDEDIR})
run("building a program against the installed module" ${CMAKE_COMMAND} --build ${STAGING}/consumer)

set(model ${prefix}/${DATADIR}/tessaro/Axis.STL)
file(STRINGS ${model} vertex_lines REGEX "vertex")
list(LENGTH vertex_lines expected)
run("reading the installed model with the installed module" ${STAGING}/consumer/count_vertices ${model})
string(STRIP "${run_output}" counted)
if(NOT counted STREQUAL expected)
    message(FATAL_ERROR "the installed module read ${counted} vertices of ${model}, which has ${expected} vertex lines")
endif()
