/*
 * Loads small binary STL files through the shared fixture and checks what scene code does with the
 * resulting object: its list entry and display name, its offsets, its mesh placement and its
 * material. Moving and levelling are judged together, because both must leave the vertex data
 * untouched and express the change through px, py, pz and the placement. Adding is also tried with
 * files that cannot be loaded, where the list entry has to survive.
 */
#include "ModelFixture.h"

namespace {

// The lowest z of the six corners is -3, so levelling this model has to give pz = 3.
const std::vector<stlfiles::Facet> kBox = {
    stlfiles::Tri(-2, 1, -3, 4, 5, 6, 0, 0, 0),
    stlfiles::Tri(1, -7, 2, 3, 3, 3, 9, 8, 7),
};

// Every vertex is still its facet corner, and the mesh's placement puts it at the corner plus
// the object's offsets, each sum rounded to single as the scene draws it.
void ExpectPlacedAtOffset(const tThreeDobj& obj) {
  int64_t f = 0;
  for (int32_t i = 0; i < obj.meshNum; ++i) {
    const TVertexBuffer& vb = obj.meshes[i]->Data().VertexBuffer;
    // The facet index steps after v does, so it goes up when v reaches 3, 6 and so on. It is
    // declared outside the mesh loop and therefore runs on across meshes, which relies on each
    // mesh holding whole facets.
    for (int64_t v = 0; v < vb.Length(); ++v, f += (v % 3 == 0)) {
      const tris& t = obj.stltype.tri[f];
      const TPoint3D& c = v % 3 == 0 ? t.a : v % 3 == 1 ? t.b : t.c;
      EXPECT_EQ(vb.Vertices(v), c) << "vertex " << v;
      const QVector3D placed = obj.meshes[i]->Placement().map(QVector3D(c.X, c.Y, c.Z));
      EXPECT_EQ((TPoint3D{placed.x(), placed.y(), placed.z()}),
                (TPoint3D{c.X + obj.px, c.Y + obj.py, c.Z + obj.pz}))
          << "vertex " << v;
    }
  }
}

}  // namespace

TEST_F(ModelTest, DisplayNameIsCutAtTwentyUtf16Units) {
  struct Case {
    std::string file;
    std::u16string name;
  };
  // Each emoji takes two UTF-16 units, so in the last case 4 units plus the 16 of
  // "_eighteen_chars." make exactly 20.
  const std::vector<Case> cases = {
      {"nineteen_chars_.stl", u"nineteen_chars_.stl"},
      {"twenty_characters.stl", u"twenty_characters.st"},
      {"a_very_long_model_name_v2.stl", u"a_very_long_model_na"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80_eighteen_chars.stl",
       u"\U0001F600\U0001F600_eighteen_chars."},
  };
  tThreeDobjList list;
  for (const Case& c : cases) {
    AddObjToScene(WriteFile(c.file, stlfiles::Binary(kBox)), list, dummy, label, arc, &owner,
                  &material, true);
    EXPECT_EQ(list.ThreeDobjVet.back().name, c.name) << c.file;
  }
  EXPECT_EQ(list.length, 4);
  EXPECT_EQ(list.ThreeDobjVet.size(), 4u);
}

TEST_F(ModelTest, AddingKeepsTheElementWhenTheFileIsMissingOrBad) {
  tThreeDobjList list;
  AddObjToScene(Path("missing_model.stl"), list, dummy, label, arc, &owner, &material, true);
  ASSERT_EQ(list.length, 1);
  EXPECT_EQ(list.ThreeDobjVet[0].name, u"missing_model.stl");
  EXPECT_EQ(list.ThreeDobjVet[0].meshNum, 0);
  EXPECT_EQ(list.ThreeDobjVet[0].sx, 0);  // never reset: the reader did not start

  // Ten bytes cannot hold even the 80-byte header of a binary STL. The error reaches the caller,
  // yet the entry is already in the list.
  EXPECT_THROW(AddObjToScene(WriteFile("short.stl", std::string(10, 'x')), list, dummy, label, arc,
                             &owner, &material, true),
               EReadError);
  ASSERT_EQ(list.length, 2);
  EXPECT_EQ(list.ThreeDobjVet[1].name, u"short.stl");
}

// A move is the meshes' placement: no buffer is written, so none goes to the GPU again.
TEST_F(ModelTest, MoveAndLevelSetThePlacementAndWriteNoBuffer) {
  tThreeDobj obj;
  Load(WriteFile("box.stl", stlfiles::Binary(kBox)), obj);
  const TMeshData& data = obj.meshes[0]->Data();
  // Taken before the first move, so the comparison at the end covers all three changes.
  const uint64_t revisions[2] = {data.VertexBuffer.Revision(), data.IndexBuffer.Revision()};

  MoveObjAbs(obj, 10, -0.5f, 1e-3f, true, true);
  EXPECT_EQ((std::vector<float>{obj.px, obj.py, obj.pz}), (std::vector<float>{10, -0.5f, 1e-3f}));
  ExpectPlacedAtOffset(obj);
  LevelObjZ(obj, true, true);
  EXPECT_EQ((std::vector<float>{obj.px, obj.py, obj.pz}), (std::vector<float>{0, 0, 3}));
  ExpectPlacedAtOffset(obj);
  // Offsets are absolute: zeros after a pz of 3 must bring back the exact identity.
  MoveObjAbs(obj, 0, 0, 0, true, true);
  EXPECT_TRUE(obj.meshes[0]->Placement().isIdentity());
  EXPECT_EQ(data.VertexBuffer.Revision(), revisions[0]);
  EXPECT_EQ(data.IndexBuffer.Revision(), revisions[1]);
}

TEST_F(ModelTest, ObjectWithoutMeshesOnlyChangesItsOffsets) {
  tThreeDobj obj;
  Load(WriteFile("empty.stl", stlfiles::Binary({})), obj);
  MoveObjAbs(obj, 1, 2, 3, true, true);
  LevelObjZ(obj, true, true);
  ChangeMeshMat(obj, &material);
  // Levelling replaces the 1, 2, 3 of the move even without facets; pz ends at minus 2 to the
  // power 31, which a float holds exactly.
  EXPECT_EQ((std::vector<float>{obj.px, obj.py, obj.pz}),
            (std::vector<float>{0, 0, -2147483648.0f}));
}

TEST_F(ModelTest, ChangeMeshMatGivesEveryMeshTheMaterial) {
  tThreeDobj obj;
  Load(WriteFile("box.stl", stlfiles::Binary(kBox)), obj);
  // A different object from the material used for loading, so the check cannot pass on what Load
  // had set.
  TLightMaterialSource other(&owner);
  ChangeMeshMat(obj, &other);
  EXPECT_EQ(obj.meshes[0]->MaterialSource(), &other);
}
