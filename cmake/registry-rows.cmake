# The DLL's COM registration from src/win/registration.rows, in the two forms
# that write it: a C++ table for DllRegisterServer, and a WiX fragment (the
# DLL's component: the file and its registry values) for the MSI packages
# and for integrators who fold the rule into their own installer; and the
# identifiers it registers, for the tests' scripts to look for (shell
# assignments: progid clsid libid iid libversion libhelp).
#
# cmake -DIDL=rglTorvaR83.idl -DROWS=registration.rows -DPLATFORM=win64|win32
#       -DCOMPONENT_GUID=... -DHEADER=registry_rows.h -DWXS=rglTorvaR83-registry.wxs
#       -DIDENTIFIERS=rgl_identifiers.sh -P registry-rows.cmake

cmake_policy(VERSION 3.21)

foreach(var IDL ROWS PLATFORM COMPONENT_GUID HEADER WXS IDENTIFIERS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "registry-rows.cmake: ${var} is not set")
  endif()
endforeach()

# The identifiers, as the attribute block before "library", "interface" and
# "coclass" gives them, in the form StringFromGUID2 writes.
file(READ "${IDL}" idl)
function(idl_attribute kind attribute out)
  string(REGEX MATCH "\\[([^]]*)\\][ \t\r\n]*${kind}[ \t\r\n]" block "${idl}")
  if(NOT block)
    message(FATAL_ERROR "registry-rows.cmake: no ${kind} in ${IDL}")
  endif()
  string(REGEX MATCH "${attribute}\\(([^)]*)\\)" found "${CMAKE_MATCH_1}")
  if(NOT found)
    message(FATAL_ERROR "registry-rows.cmake: the ${kind} of ${IDL} has no ${attribute}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
function(idl_guid kind out)
  idl_attribute(${kind} uuid guid)
  string(TOUPPER "{${guid}}" guid)
  set(${out} "${guid}" PARENT_SCOPE)
endfunction()
idl_guid(library libid)
idl_guid(interface iid)
idl_guid(coclass clsid)
idl_attribute(library version libversion)
idl_attribute(library helpstring libhelp)
string(REGEX REPLACE "^\"(.*)\"$" "\\1" libhelp "${libhelp}")

if(PLATFORM STREQUAL "win64")
  set(win64 yes)
elseif(PLATFORM STREQUAL "win32")
  set(win64 no)
else()
  message(FATAL_ERROR "registry-rows.cmake: PLATFORM is win64 or win32, not ${PLATFORM}")
endif()

function(expand text out)
  string(REPLACE "{CLSID}" "${clsid}" text "${text}")
  string(REPLACE "{LIBID}" "${libid}" text "${text}")
  string(REPLACE "{IID}" "${iid}" text "${text}")
  string(REPLACE "{LIBVERSION}" "${libversion}" text "${text}")
  string(REPLACE "{LIBHELP}" "${libhelp}" text "${text}")
  string(REPLACE "[PLATFORM]" "${PLATFORM}" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(c_literal text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "L\"${text}\"" PARENT_SCOPE)
endfunction()
function(xml_attribute text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(cpp_rows "")
set(cpp_keys "")
set(owned "")
set(wxs_rows "")
file(STRINGS "${ROWS}" lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT line MATCHES "^([^|]*[^| ])[ ]*\\|[ ]*([^| ]+)[ ]*\\|[ ]*(.*[^ ])[ ]*$")
    message(FATAL_ERROR "registry-rows.cmake: ${ROWS}: not KEY | NAME | DATA: ${line}")
  endif()
  expand("${CMAKE_MATCH_1}" key)
  set(name "${CMAKE_MATCH_2}")
  expand("${CMAKE_MATCH_3}" data)
  string(REPLACE "[DLL]" "" rest "${key}|${data}")
  if(rest MATCHES "\\{[A-Z]+\\}|\\[[A-Z]+\\]")
    message(FATAL_ERROR "registry-rows.cmake: ${ROWS}: a token not known: ${line}")
  endif()

  # The ProgID: the key whose CLSID names the class.
  if(key MATCHES "^([^\\\\]+)\\\\CLSID$" AND name STREQUAL "@" AND data STREQUAL clsid)
    set(progid "${CMAKE_MATCH_1}")
  endif()

  # The identifier's own key: the ProgID, or CLSID\{...} and the like.
  string(REGEX MATCH "^(CLSID|TypeLib|Interface)\\\\[^\\]+|^[^\\]+" own "${key}")
  if(NOT own IN_LIST owned)
    list(APPEND owned "${own}")
    c_literal("${own}" c_own)
    string(APPEND cpp_keys "    ${c_own},\n")
  endif()

  c_literal("${key}" c_key)
  c_literal("${data}" c_data)
  if(name STREQUAL "@")
    set(c_name nullptr)
  else()
    c_literal("${name}" c_name)
  endif()
  string(APPEND cpp_rows "    {${c_key}, ${c_name}, ${c_data}},\n")

  xml_attribute("Software\\Classes\\${key}" x_key)
  string(REPLACE "[DLL]" "[#rglTorvaR83.dll]" x_data "${data}")
  xml_attribute("${x_data}" x_data)
  if(name STREQUAL "@")
    set(x_name "")
  else()
    xml_attribute("${name}" x_name)
    set(x_name " Name=\"${x_name}\"")
  endif()
  string(APPEND wxs_rows
    "        <RegistryValue Root=\"HKLM\" Key=\"${x_key}\"${x_name} Type=\"string\" Value=\"${x_data}\"/>\n")
endforeach()

if(NOT DEFINED progid)
  message(FATAL_ERROR "registry-rows.cmake: ${ROWS} has no ProgID (a KEY\\CLSID row naming {CLSID})")
endif()
c_literal("${progid}" progid_literal)

file(WRITE "${HEADER}.new"
"// Made by cmake/registry-rows.cmake from src/win/registration.rows: do not edit.
#pragma once

namespace rgl::win {

// A value under HKEY_LOCAL_MACHINE\\Software\\Classes: name nullptr is the
// key's own value; [DLL] in data stands for the DLL's path.
struct RegistryRow {
    const wchar_t* key;
    const wchar_t* name;
    const wchar_t* data;
};

inline constexpr RegistryRow kRegistryRows[] = {
${cpp_rows}};

// The identifiers' own keys, which unregistering removes whole.
inline constexpr const wchar_t* kRegistryKeys[] = {
${cpp_keys}};

// The ProgID a host creates the rule by.
inline constexpr wchar_t kProgId[] = ${progid_literal};

} // namespace rgl::win
")

file(WRITE "${WXS}.new"
"<?xml version=\"1.0\" encoding=\"utf-8\"?>
<!-- rglTorvaR83.dll (${PLATFORM}) and its COM registration, for a WiX installer:
     the component installs the DLL into the directory INSTALLDIR and writes the
     same registry values as its DllRegisterServer, in the ${PLATFORM} registry view.
     Define RglFolder as the folder that holds rglTorvaR83.dll (-dRglFolder=...),
     and reference the component from a feature:
       <ComponentRef Id=\"rglTorvaR83.dll\"/>
     Made from the DLL's registration rows: do not edit. -->
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Fragment>
    <DirectoryRef Id=\"INSTALLDIR\">
      <Component Id=\"rglTorvaR83.dll\" Guid=\"${COMPONENT_GUID}\" Win64=\"${win64}\">
        <File Id=\"rglTorvaR83.dll\" Name=\"rglTorvaR83.dll\" Source=\"$(var.RglFolder)/rglTorvaR83.dll\" KeyPath=\"yes\"/>
${wxs_rows}      </Component>
    </DirectoryRef>
  </Fragment>
</Wix>
")

# Single-quoted for the shell; none of them holds a quote.
file(WRITE "${IDENTIFIERS}.new"
"# Made by cmake/registry-rows.cmake from rglTorvaR83.idl and registration.rows: do not edit.
progid='${progid}'
clsid='${clsid}'
libid='${libid}'
iid='${iid}'
libversion='${libversion}'
libhelp='${libhelp}'
")

# Rewritten only when changed, so that the DLL is not rebuilt for nothing.
foreach(out HEADER WXS IDENTIFIERS)
  file(COPY_FILE "${${out}}.new" "${${out}}" ONLY_IF_DIFFERENT)
  file(REMOVE "${${out}}.new")
endforeach()
