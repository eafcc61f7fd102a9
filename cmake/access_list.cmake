# The access list of plugin commands is data (src/manifest/access_list.json). Its build
# settings (words between @ signs) are filled in here and the text is compiled into the
# shell, which reads it when the manifest is built.
set(VELK_ACCESS_LIST_SOURCE ${CMAKE_SOURCE_DIR}/src/manifest/access_list.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELK_ACCESS_LIST_SOURCE})
# The test environment's host and port, as the list's patterns name it.
string(REGEX REPLACE "^[A-Za-z][A-Za-z0-9+.-]*://" "" VELK_TEST_AUTHORITY "${VELK_TEST_ORIGIN}")
string(REGEX REPLACE "/.*$" "" VELK_TEST_AUTHORITY "${VELK_TEST_AUTHORITY}")

file(READ ${VELK_ACCESS_LIST_SOURCE} VELK_ACCESS_LIST_JSON)
# A misspelt setting would silently become empty text: refuse it instead.
string(REGEX MATCHALL "@[A-Za-z0-9_]+@" VELK_ACCESS_LIST_SETTINGS "${VELK_ACCESS_LIST_JSON}")
foreach(reference IN LISTS VELK_ACCESS_LIST_SETTINGS)
  string(REPLACE "@" "" setting "${reference}")
  if(NOT DEFINED ${setting} OR "${${setting}}" STREQUAL "")
    message(FATAL_ERROR "access_list.json names the build setting ${setting}, which has no value")
  endif()
endforeach()
string(CONFIGURE "${VELK_ACCESS_LIST_JSON}" VELK_ACCESS_LIST_JSON @ONLY)
if(VELK_ACCESS_LIST_JSON MATCHES "\\)velkacl\"")
  message(FATAL_ERROR "access_list.json holds the text that ends its literal")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/access_list_text.cpp.in ${VELK_GENERATED_DIR}/velk/access_list_text.cpp @ONLY)
set(VELK_ACCESS_LIST_TEXT_SOURCE ${VELK_GENERATED_DIR}/velk/access_list_text.cpp)

# The permissions the plugins publish (src/manifest/plugin_permissions.json), which the list
# is checked against while the program is built, compiled in as they are.
set(VELK_PERMISSIONS_SOURCE ${CMAKE_SOURCE_DIR}/src/manifest/plugin_permissions.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELK_PERMISSIONS_SOURCE})
file(READ ${VELK_PERMISSIONS_SOURCE} VELK_PERMISSIONS_JSON)
if(VELK_PERMISSIONS_JSON MATCHES "\\)velkperm\"")
  message(FATAL_ERROR "plugin_permissions.json holds the text that ends its literal")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/plugin_permissions_text.cpp.in ${VELK_GENERATED_DIR}/velk/plugin_permissions_text.cpp @ONLY)
list(APPEND VELK_ACCESS_LIST_TEXT_SOURCE ${VELK_GENERATED_DIR}/velk/plugin_permissions_text.cpp)
