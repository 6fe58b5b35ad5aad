# Finds the GT.M installation of Debian's fis-gtm package (any version folder).
#   GTM_DIST      the UTF-8 build folder (what gtm_dist must name at run time)
#   GTM_MUMPS     the mumps compiler of that build
#   GTM::headers  the call-in header gtmxc_types.h, for its types: the programs load libgtmshr.so
#                 at run time from the GT.M they find then, so nothing links it
file(GLOB _gtm_candidates LIST_DIRECTORIES true
     /usr/lib/x86_64-linux-gnu/fis-gtm/V*_x86_64/utf8
     /usr/lib/*/fis-gtm/V*/utf8
     /usr/local/lib/fis-gtm/V*/utf8)
if(_gtm_candidates)
    list(SORT _gtm_candidates COMPARE NATURAL ORDER DESCENDING)
    list(GET _gtm_candidates 0 _gtm_default)
endif()
find_path(GTM_DIST NAMES gtmxc_types.h libgtmshr.so HINTS ${_gtm_default} NO_DEFAULT_PATH)
find_program(GTM_MUMPS NAMES mumps HINTS ${GTM_DIST} NO_DEFAULT_PATH)
find_program(GTM_MUPIP NAMES mupip HINTS ${GTM_DIST} NO_DEFAULT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(GTM REQUIRED_VARS GTM_DIST GTM_MUMPS GTM_MUPIP)

if(GTM_FOUND AND NOT TARGET GTM::headers)
    add_library(GTM::headers INTERFACE IMPORTED)
    set_target_properties(GTM::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${GTM_DIST})
endif()

# UTF-8 mode needs the ICU version that GT.M is to load (gtm_icu_version), e.g. 72.1.
file(GLOB _icu_libs /usr/lib/*/libicuuc.so.*.* /usr/lib/libicuuc.so.*.*)
if(_icu_libs)
    list(SORT _icu_libs COMPARE NATURAL ORDER DESCENDING)
    list(GET _icu_libs 0 _icu_lib)
    string(REGEX MATCH "[0-9]+\\.[0-9]+$" GTM_ICU_VERSION "${_icu_lib}")
endif()
if(NOT GTM_ICU_VERSION)
    message(FATAL_ERROR "ICU (libicuuc) not found: GT.M's UTF-8 mode needs it")
endif()
