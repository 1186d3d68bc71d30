# VrixConf: the configurator plug-in, a shared library that the host loads.
# It is built against the toolkit stand-in and shares no code with the
# daemon but the settings file's number conversion of common/ (vrix_toolkit
# is defined in host/toolkit). Its objects also form a static library for the tests.
file(GLOB plugin_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
list(FILTER plugin_sources EXCLUDE REGEX ".*/PluginEntry\\.cpp$")

add_library(vrix_plugin STATIC ${plugin_sources})
target_include_directories(vrix_plugin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vrix_plugin PUBLIC vrix_toolkit vrix_common)
target_include_directories(vrix_plugin PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(vrix_plugin PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(VrixConf SHARED ${CMAKE_CURRENT_SOURCE_DIR}/PluginEntry.cpp)
target_link_libraries(VrixConf PRIVATE vrix_plugin vrix_toolkit)
# Only plugin_exec leaves the library.
set_target_properties(VrixConf PROPERTIES
  PREFIX ""
  OUTPUT_NAME "VrixConf"
  SUFFIX ".so.0"
  NO_SONAME ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/VrixConf.map)
target_link_options(VrixConf PRIVATE
  "-Wl,-soname,VrixConf.so.0"
  "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/VrixConf.map")
