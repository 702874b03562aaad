#pragma once
// The benchmarks' model: one mesh object, a grid of columns x rows vertices
// with uneven heights and `faceCount` quads over it (the grid's quads again
// from the first when there are more faces than quads).
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "dwx/klasadwx.h"

namespace benchdwx {

inline KlasaDwx GridModel(int columns, int rows, std::size_t faceCount, const std::string& name) {
    KlasaDwx k;
    k.Geometry.Origin = CpunktF{12.5f, -3.25f, 0};
    vcV verts;
    verts.reserve(static_cast<std::size_t>(columns * rows));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            verts.push_back(CpunktF{c * 10.25f, r * 7.5f, float((r * 31 + c * 17) % 400) - 200.5f});
        }
    }
    vcF faces;
    faces.reserve(faceCount);
    for (int i = 0; faces.size() < faceCount; ++i) {
        const int r = (i / (columns - 1)) % (rows - 1), c = i % (columns - 1);
        const int a = r * columns + c;
        CfaceF f{};
        f.Flag = static_cast<std::uint8_t>(i & 0xFF);
        const int idx[4] = {a, a + 1, a + columns + 1, a + columns};
        for (int j = 0; j < 4; ++j) {
            f.Index[j] = idx[j];
            f.Corner[j] = verts[static_cast<std::size_t>(idx[j])];
        }
        faces.push_back(f);
    }
    k.Geometry.MeshNames = {name};
    k.Geometry.MeshAttributes = {1};
    k.Geometry.MeshVertices = {std::move(verts)};
    k.Geometry.MeshFaces = {std::move(faces)};
    return k;
}

}  // namespace benchdwx
