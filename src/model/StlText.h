#pragma once
// Reading of text (ASCII) STL files into the facet store.

#include <cstdint>
#include <functional>
#include <string>

#include "ThreeDRecords.h"
#include "rtl/Classes.h"

// The first non-blank line begins with "solid" and the next keyword is "facet" or "endsolid".
// Leaves the stream at its start.
bool LooksLikeStlText(TFileStream& file);

// Counts the facets of a text file without storing them; leaves the stream at its start.
int64_t CountStlTextFacets(TFileStream& file, const std::string& fileName);

// Reads every facet into store (already sized to the count) and calls afterFacet(f) once
// facet f is stored. Raises EParserError naming the file and the line of a malformed file.
void ReadStlTextFacets(TFileStream& file, const std::string& fileName, tSTLtype& store,
                       const std::function<void(int32_t)>& afterFacet);
