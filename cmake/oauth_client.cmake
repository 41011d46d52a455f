# The built-in Google OAuth client comes from the build, never from the
# repository. In order: the cache variables TESSAVON_OAUTH_CLIENT_ID/SECRET
# (or the same names in the environment at the first configure), else the
# file .env.local in the source folder, which the interface's texts point a
# newcomer to:
#
#   TESSAVON_GOOGLE_CLIENT_ID=1234567890-abc.apps.googleusercontent.com
#   TESSAVON_GOOGLE_CLIENT_SECRET=GOCSPX-...
#
# .env.local is ignored by git and re-read when it changes. The values end up
# as C string literals, so only the characters Google's identifiers use are
# taken; anything else stops the configure instead of breaking the compile.
set(TESSAVON_OAUTH_CLIENT_ID "$ENV{TESSAVON_OAUTH_CLIENT_ID}" CACHE STRING "Built-in Google OAuth client id")
set(TESSAVON_OAUTH_CLIENT_SECRET "$ENV{TESSAVON_OAUTH_CLIENT_SECRET}" CACHE STRING "Built-in Google OAuth client secret")

set(TESSAVON_BUILTIN_CLIENT_ID "${TESSAVON_OAUTH_CLIENT_ID}")
set(TESSAVON_BUILTIN_CLIENT_SECRET "${TESSAVON_OAUTH_CLIENT_SECRET}")
set(_env_local ${CMAKE_SOURCE_DIR}/.env.local)
if(TESSAVON_BUILTIN_CLIENT_ID STREQUAL "" AND EXISTS ${_env_local})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_env_local})
  # Read as one text, not as a list of lines: a ';' or '\' in a line would
  # split or join CMake list items.
  file(READ ${_env_local} _env_text)
  foreach(_key ID SECRET)
    set(_value "")
    # KEY=VALUE, optionally "export KEY=VALUE" and a quoted value.
    if(_env_text MATCHES "(^|\n)[ \t]*(export[ \t]+)?TESSAVON_GOOGLE_CLIENT_${_key}[ \t]*=([^\n]*)")
      string(STRIP "${CMAKE_MATCH_3}" _value)
      if(_value MATCHES "^\"(.*)\"$")
        set(_value "${CMAKE_MATCH_1}")
      elseif(_value MATCHES "^'(.*)'$")
        set(_value "${CMAKE_MATCH_1}")
      endif()
    endif()
    set(TESSAVON_BUILTIN_CLIENT_${_key} "${_value}")
  endforeach()
  if(TESSAVON_BUILTIN_CLIENT_ID STREQUAL "" OR TESSAVON_BUILTIN_CLIENT_SECRET STREQUAL "")
    message(WARNING ".env.local needs both TESSAVON_GOOGLE_CLIENT_ID and "
                    "TESSAVON_GOOGLE_CLIENT_SECRET; no built-in sign-in client this build")
    set(TESSAVON_BUILTIN_CLIENT_ID "")
    set(TESSAVON_BUILTIN_CLIENT_SECRET "")
  else()
    message(STATUS "Built-in Google sign-in client from .env.local")
  endif()
endif()
if(NOT "${TESSAVON_BUILTIN_CLIENT_ID}" MATCHES "^[A-Za-z0-9._-]*$" OR
   NOT "${TESSAVON_BUILTIN_CLIENT_SECRET}" MATCHES "^[A-Za-z0-9._-]*$")
  message(FATAL_ERROR "The Google OAuth client id and secret may hold only letters, digits, "
                      "'.', '_' and '-'")
endif()
