# Fails when a painter of views/ or render_call/ includes a header of app/ other than the state
# records and the read model (app/state/): the painters read the app, they never reach the app
# object, its commands or its services. Run by ctest as
#   cmake -DSOURCE_DIRS="<dir>;<dir>" -P painter_includes.cmake
set(found "")
foreach(dir ${SOURCE_DIRS})
  file(GLOB sources ${dir}/*.cpp ${dir}/*.hpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]app/")
    foreach(line ${includes})
      if(NOT line MATCHES "[\"<]app/state/")
        string(APPEND found "\n  ${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "painters include the app object's headers:${found}")
endif()
