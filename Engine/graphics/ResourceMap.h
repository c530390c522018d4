#pragma once
// Resource map files: an XML key tree with the root "RESOURCE_MAP" whose
// children define resource ids by kind, each with a file path, and nested
// STYLE elements that choose another path for an ordered list of style names.

#include <vector>

#include "Engine/core/Config.h"
#include "Engine/core/String.h"

// One definition as read from a map, in file order.
struct ResourceMapEntry {
    String element;  // the element name as written
    int kind = -1;   // ResourceType, or -1 for a name that is no kind
    String id;       // as written (the manager lower-cases it)
    String type;     // "type" attribute, "object" by default
    String path;     // the path the style list selects
};

// The kind of a map element name, compared after lower-casing; -1 when the
// name is none of the nine.
int ResourceKindFromName(const String& name);
// Map element name ("texture", ...), log name ("Texture", ...) and message
// name ("TEXTURE", ...) of a kind; "unknown" outside the table.
const char16_t* ResourceKindMapName(int kind);
const char16_t* ResourceKindLogName(int kind);
const char16_t* ResourceKindMessageName(int kind);

// The file path of a definition for an ordered list of style names: the
// first name selects the first STYLE child with that id (exact case), the
// next name selects among its children, and so on; where nothing matches,
// the element's own "filepath" (empty when absent).
String ResolveStylePath(const ConfigNode& element, const std::vector<WString>& styles, size_t first = 0);

// The definitions of a loaded map whose root is "RESOURCE_MAP". Elements of
// unknown names are returned with kind -1 for the caller to report.
std::vector<ResourceMapEntry> ReadResourceMap(const ConfigNode& root, const std::vector<WString>& styles);
