/*
 * Takes one STL file through load, moves, levelling and cuts in that fixed order, appending the
 * results of each stage to one JSON string. The stages share one scene, and the moves and the
 * levelling change the same list entry, so each starts from what the one before left. A load error
 * caught here does not end the run: it is written into the JSON and sets the exit status.
 */
#include "ProbeRun.h"

#include <QObject>
#include <new>

#include "ProbeDump.h"
#include "ProbeJson.h"
#include "SlicingTri.h"
#include "ThreeD.h"
#include "controls/Forms.h"
#include "scene/Nodes3D.h"

namespace {

// The widgets and nodes the add command hands to the loader, owned by one component.
struct tProbeScene {
  // Must stay the first member: the initialisers below pass its address, and it is destroyed last,
  // after the label, arc and list.
  TComponent owner;
  TDummy* dummy = new TDummy(&owner);
  TLightMaterialSource* mat = new TLightMaterialSource(&owner);
  TPath3D* path = new TPath3D(&owner);
  TLabel label;
  TArc arc;
  tThreeDobjList list;
};

// The label is read at the moment the arc moves: the reader sets the text first, so each
// report is the pair the ring shows.
void RecordProgress(tProbeScene& scene, std::vector<tProgressStep>& steps) {
  QObject::connect(&scene.arc, &TArc::EndAngleChanged, [&scene, &steps](float angle) {
    const QString text = scene.label.Text();
    bool ok = false;
    // "12 / 40" gives index 12. Text without the separator is parsed whole, and a failed parse
    // leaves the index empty but keeps the step.
    const qlonglong index = text.section(QStringLiteral(" / "), 0, 0).toLongLong(&ok);
    steps.push_back({ok ? std::optional<int64_t>(index) : std::nullopt, text, angle});
  });
}

tLoadOutcome Failure(const char* kind, const Exception& e) {
  return {kind, QString::fromStdString(e.Message())};
}

tLoadOutcome Load(tProbeScene& scene, const std::string& file) {
  try {
    AddObjToScene(file, scene.list, *scene.dummy, scene.label, scene.arc, &scene.owner, scene.mat,
                  true);
  } catch (const EFOpenError& e) {
    return Failure("open", e);
  } catch (const EReadError& e) {
    return Failure("read", e);
  } catch (const ERangeError& e) {
    return Failure("range", e);
  } catch (const EOutOfMemory& e) {
    return Failure("memory", e);
  } catch (const EParserError& e) {
    return Failure("format", e);
  } catch (const std::bad_alloc&) {
    return {"memory", QStringLiteral("Out of memory")};
  }
  return {};
}

// Needs at least one height, since the opening bracket comes with the first entry; RunProbe skips
// the call for an empty list.
std::string Cuts(tProbeScene& scene, const tThreeDobj& obj, const std::vector<float>& heights) {
  std::string out;
  for (const float h : heights) {
    std::vector<QString> messages;
    // The hook refers to this pass's own vector, so the previous hook has to be back before the
    // pass ends.
    const TMessageHook previous =
        SetMessageHook([&messages](const QString& text) { messages.push_back(text); });
    doZCUT(h, obj.stltype, -1, *scene.path);
    SetMessageHook(previous);
    out += std::string(out.empty() ? "[" : ",\n    ") + DumpCut(h, messages, scene.path->Path());
  }
  return out + "]";
}

}  // namespace

int RunProbe(const tProbeArgs& args, std::string& json) {
  tProbeScene scene;
  std::vector<tProgressStep> progress;
  RecordProgress(scene, progress);
  const TMessageHook previous = SetMessageHook([](const QString&) {});
  const tLoadOutcome outcome = Load(scene, args.file);
  SetMessageHook(previous);

  tThreeDobj& obj = scene.list.ThreeDobjVet.at(0);
  const std::string caseName = ExtractFileName(args.file);
  const tBufferSink sink{args.hash, args.buffersDir, caseName};
  json = "{\"case\": " + JsonString(QString::fromStdString(caseName)) +
         ",\n  \"display_name\": " + JsonString(QString::fromStdU16String(obj.name)) +
         ", \"display_name_utf16\": [";
  for (size_t i = 0; i < obj.name.size(); ++i)
    json += (i ? ", " : "") + std::to_string(obj.name[i]);
  // The meshes are dumped before any move, so this section shows the model as loaded.
  json += "],\n  \"load\": " + DumpLoad(obj, outcome, progress, args.facets) +
          ",\n  \"meshes\": " + DumpMeshes(obj, sink);
  std::string moves;
  // Each move is dumped before the next one changes obj again.
  for (size_t k = 0; k < args.moves.size(); ++k) {
    const auto& m = args.moves[k];
    MoveObjAbs(obj, m[0], m[1], m[2], true, true);
    moves += (k ? ",\n    " : "") + DumpMove(obj, static_cast<int>(k), sink);
  }
  if (!args.moves.empty()) json += ",\n  \"moves\": [" + moves + "]";
  if (args.level) {
    LevelObjZ(obj, true, true);
    json += ",\n  \"level\": " + DumpLevel(obj);
  }
  if (!args.cuts.empty()) json += ",\n  \"cuts\": " + Cuts(scene, obj, args.cuts);
  json += "}\n";
  return outcome.error ? 1 : 0;
}
