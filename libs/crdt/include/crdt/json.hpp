#pragma once
// A JSON view of a whole document: maps as objects (keys ascending), lists as arrays, Text as
// strings, scalars as JSON values (counters by value, timestamps as milliseconds, bytes as
// arrays of numbers, non-finite floats as null).

#include <string>

#include "crdt/document.hpp"

namespace crdt {

std::string to_json(const Document& doc);
std::string to_json(const Document& doc, ObjId obj);

}  // namespace crdt
