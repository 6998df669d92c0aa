# cmake -DBUILD_DIR=... -DSTAGING=... -DBINDIR=... -DLIBDIR=... -DINCLUDEDIR=...
#       -DDATADIR=... -DMANDIR=... -DAPP_ID=... -DDESKTOP_FILE_VALIDATE=...
#       -DAPPSTREAMCLI=... -DMAN=... -DCONSUMER_SOURCE=... -DCXX_COMPILER=...
#       -DQT5_DIR=... -DQT5CORE_DIR=... -P check_install.cmake

# Runs a command; stops the check with its output when it fails.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
    endif()
    set(run_output "${out}${err}" PARENT_SCOPE)
endfunction()

foreach(tool DESKTOP_FILE_VALIDATE APPSTREAMCLI MAN)
    if(NOT ${tool})
        message(FATAL_ERROR "${tool} not found: tools/setup.sh installs it")
    endif()
endforeach()

set(prefix ${STAGING}/prefix)
file(REMOVE_RECURSE ${STAGING})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(launcher ${DATADIR}/applications/${APP_ID}.desktop)
set(metainfo ${DATADIR}/metainfo/${APP_ID}.metainfo.xml)
set(man_page ${MANDIR}/man1/tessaro.1)
foreach(file
        ${BINDIR}/tessaro
        ${INCLUDEDIR}/tessaro/vertab.h
        ${DATADIR}/tessaro/Axis.STL
        ${launcher}
        ${metainfo}
        ${man_page}
        ${DATADIR}/icons/hicolor/scalable/apps/tessaro.svg
        ${LIBDIR}/cmake/Tessaro/TessaroConfig.cmake
        ${LIBDIR}/cmake/Tessaro/TessaroConfigVersion.cmake
        ${LIBDIR}/pkgconfig/tessaro-vertab.pc)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
file(GLOB objects ${prefix}/${LIBDIR}/tessaro/*.o)
if(NOT objects)
    message(FATAL_ERROR "no object files installed in ${LIBDIR}/tessaro")
endif()

# Each bitmap icon is a PNG of the size its folder names.
foreach(size 48 128 256)
    set(icon ${prefix}/${DATADIR}/icons/hicolor/${size}x${size}/apps/tessaro.png)
    if(NOT EXISTS ${icon})
        message(FATAL_ERROR "no ${size}x${size} icon")
    endif()
    file(READ ${icon} signature LIMIT 8 HEX)
    file(READ ${icon} width OFFSET 16 LIMIT 4 HEX)
    file(READ ${icon} height OFFSET 20 LIMIT 4 HEX)
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
        message(FATAL_ERROR "${icon} is no ${size}x${size} PNG (signature ${signature}, ${width}x${height})")
    endif()
endforeach()

# The validators exit 0 on mere warnings and notes; those count too.
run("desktop-file-validate" ${DESKTOP_FILE_VALIDATE} ${prefix}/${launcher})
if(NOT run_output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate complains:\n${run_output}")
endif()
file(STRINGS ${prefix}/${launcher} exec REGEX "^Exec=")
# Framed, in a window of a useful size, the file it opens last.
if(NOT exec STREQUAL "Exec=tessaro --fit --redraw-on-change --fast-draw --show-changes --background-load -qwindowgeometry 960x640 %f")
    message(FATAL_ERROR "the launcher does not start the program as it should: ${exec}")
endif()
# The dock matches the window to its launcher by the window's class.
file(STRINGS ${prefix}/${launcher} wm_class REGEX "^StartupWMClass=")
if(NOT wm_class STREQUAL "StartupWMClass=tessaro")
    message(FATAL_ERROR "the launcher names no window class tessaro: ${wm_class}")
endif()
# The metainfo on its own, then with the launcher and icons it points to.
foreach(what validate validate-tree)
    if(what STREQUAL "validate")
        set(target ${prefix}/${metainfo})
    else()
        set(target ${prefix})
    endif()
    run("appstreamcli ${what}" ${APPSTREAMCLI} ${what} --no-net --pedantic ${target})
    if(run_output MATCHES "(^|\n)[EWIP]: ")
        message(FATAL_ERROR "appstreamcli ${what} complains:\n${run_output}")
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 ${MAN} --warnings -l ${prefix}/${man_page}
    RESULT_VARIABLE rc OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "" OR NOT rendered MATCHES "SYNOPSIS.*EXIT STATUS")
    message(FATAL_ERROR "man does not render ${man_page} cleanly (${rc}):\n${warnings}")
endif()

# A program of one's own against the installed module, found by CMake and by
# pkg-config: each must read every vertex line of the installed model.
set(model ${prefix}/${DATADIR}/tessaro/Axis.STL)
file(STRINGS ${model} vertex_lines REGEX "vertex")
list(LENGTH vertex_lines expected)
foreach(find_by cmake pkg-config)
    set(consumer ${STAGING}/consumer-${find_by})
    if(find_by STREQUAL "cmake")
        set(how -DCMAKE_PREFIX_PATH=${prefix})
    else()
        set(how -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig ${CMAKE_COMMAND})
    endif()
    run("configuring a program against the installed module (${find_by})" ${CMAKE_COMMAND} ${how}
        -S ${CONSUMER_SOURCE} -B ${consumer} -DFIND_BY=${find_by}
        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DQt5_DIR=${QT5_DIR} -DQt5Core_DIR=${QT5CORE_DIR})
    # Not a copy installed elsewhere on this machine.
    file(STRINGS ${consumer}/CMakeCache.txt staged REGEX "^(Tessaro_DIR|VERTAB_LDFLAGS).*${prefix}/${LIBDIR}/")
    if(NOT staged)
        message(FATAL_ERROR "${find_by} found a module outside ${prefix}")
    endif()
    run("building a program against the installed module (${find_by})" ${CMAKE_COMMAND} --build ${consumer})
    run("reading the installed model with the installed module (${find_by})" ${consumer}/count_vertices ${model})
    string(STRIP "${run_output}" counted)
    if(NOT counted STREQUAL expected)
        message(FATAL_ERROR "the installed module (${find_by}) read ${counted} vertices of ${model}, which has ${expected} vertex lines")
    endif()
endforeach()
