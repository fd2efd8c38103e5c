// The rule's trace, one JSON object a line: the names its writer (the DLL,
// win/trace.cpp) and its reader (regola-host replay) agree on. Names only,
// no JSON: the DLL writes its lines by hand.
#pragma once

namespace rgl::trace_schema {

// The version a line gives in its "schema" member; a reader refuses others.
inline constexpr int kVersion = 1;

// A line's members, in the order the writer puts them.
inline constexpr char kSchema[] = "schema";
inline constexpr char kRule[] = "rule";  // the version of the rule, as the release names it
inline constexpr char kTime[] = "time";
inline constexpr char kProcess[] = "process";
inline constexpr char kEvent[] = "event";
inline constexpr char kOption[] = "option";
inline constexpr char kParam[] = "param";
inline constexpr char kParamAfter[] = "param_after";
inline constexpr char kCalls[] = "calls";
inline constexpr char kDialogs[] = "dialogs";
inline constexpr char kOutcome[] = "outcome";

// How the event ended.
inline constexpr char kReturned[] = "returned";
inline constexpr char kFailed[] = "failed";  // also a host call's error

// A host call: its members, its verbs, its errors (besides kFailed).
inline constexpr char kVerb[] = "verb";
inline constexpr char kPath[] = "path";
inline constexpr char kMember[] = "member";
inline constexpr char kArgs[] = "args";
inline constexpr char kResult[] = "result";
inline constexpr char kError[] = "error";
inline constexpr char kMessage[] = "message";
inline constexpr char kGet[] = "get";
inline constexpr char kPut[] = "put";
inline constexpr char kCall[] = "call";
inline constexpr char kEnum[] = "enum";
inline constexpr char kMissing[] = "missing";  // no such member

// A dialog: its members, its kinds, a message box's answers.
inline constexpr char kKind[] = "kind";
inline constexpr char kAt[] = "at";  // how many host calls came before it
inline constexpr char kTitle[] = "title";
inline constexpr char kStyle[] = "style";
inline constexpr char kText[] = "text";
inline constexpr char kAnswer[] = "answer";
inline constexpr char kForm[] = "form";  // a form's name, and the kind
inline constexpr char kActions[] = "actions";
inline constexpr char kMsgbox[] = "msgbox";
inline constexpr char kOk[] = "ok";
inline constexpr char kYes[] = "yes";
inline constexpr char kNo[] = "no";
inline constexpr char kCancel[] = "cancel";

// Values that JSON has no word for, as one-member objects, and Param's
// array forms other than a plain list from 0.
inline constexpr char kEmptyValue[] = "$empty";
inline constexpr char kNothingValue[] = "$nothing";
inline constexpr char kLineValue[] = "$line";
inline constexpr char kObjectValue[] = "$object";
inline constexpr char kLbound[] = "lbound";
inline constexpr char kItems[] = "items";
inline constexpr char kRows[] = "rows";

// The names of the objects the rule is given: the host's rule set, the
// prescription's lines (line:1, ...), an RAO catalogue by its code (rao:...).
inline constexpr char kRoot[] = "clsRegole";
inline constexpr char kLinePrefix[] = "line:";
inline constexpr char kRaoPrefix[] = "rao:";

} // namespace rgl::trace_schema
