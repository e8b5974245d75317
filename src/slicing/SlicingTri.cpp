/*
 * Cuts facets with a horizontal plane and turns each one crossed on two edges into a 2D segment.
 * For each facet doZCUT has FindCrossedEdges collect the edges, PlanePoint interpolate a point on
 * both, and the tSlice store the pair. The stored segments then replace the path in facet order,
 * without being joined into contours.
 */
#include "SlicingTri.h"

#include <QString>
#include <memory>
#include <utility>

#include "aSlice.h"
#include "controls/Forms.h"

namespace {

const std::string kAB = "AB";
const std::string kAC = "AC";
const std::string kBC = "BC";

// The crossed edges of one facet; only the first two found count.
struct tCrossing {
  retta retta1, retta2;
  bool retta1ok = false, retta2ok = false;

  void Take(const std::string& code, int32_t i, const tSTLtype& astruct) {
    if (!retta1ok) {
      AssegnaRetta(retta1, code, i, astruct);
      retta1ok = true;
    } else if (!retta2ok) {
      AssegnaRetta(retta2, code, i, astruct);
      retta2ok = true;
    }
  }
};

// Strictly above against at-or-below: a corner in the plane is below, and a NaN corner is
// neither, so it can never complete a pair.
void FindCrossedEdges(const tris& t, float zcut, int32_t i, const tSTLtype& astruct, tCrossing& c) {
  // With corner heights 0, 2 and 3 and the plane at 1, b takes AB and c takes AC. One or two
  // corners above, the rest below, give exactly two edges; all on one side give none.
  if (t.a.Z > zcut) {
    if (zcut >= t.b.Z) c.Take(kAB, i, astruct);
    if (zcut >= t.c.Z) c.Take(kAC, i, astruct);
  }
  if (t.b.Z > zcut) {
    if (zcut >= t.a.Z) c.Take(kAB, i, astruct);
    if (zcut >= t.c.Z) c.Take(kBC, i, astruct);
  }
  if (t.c.Z > zcut) {
    if (zcut >= t.a.Z) c.Take(kAC, i, astruct);
    if (zcut >= t.b.Z) c.Take(kBC, i, astruct);
  }
}

// Double arithmetic on the single inputs, each result rounded to single once when stored.
tpoint_2d PlanePoint(const retta& r, float zcut) {
  // A chosen edge has one end strictly above the plane and the other not, so the divisor is not
  // zero. From z 0 to 4 cut at 1, t is 0.25.
  const double t = (double{zcut} - double{r.z1}) / (double{r.z2} - double{r.z1});
  tpoint_2d p;
  p.x = static_cast<float>(t * (double{r.x2} - double{r.x1}) + double{r.x1});
  p.y = static_cast<float>(t * (double{r.y2} - double{r.y1}) + double{r.y1});
  return p;
}

void AddReported(tSlice& slice, const tpoint_2d& G, const tpoint_2d& H) {
  // An Exception costs only this segment, and the cut goes on; other types pass through to the
  // caller.
  try {
    slice.AddSegment(G, H);
  } catch (const Exception& e) {
    ShowMessage(QString::fromUtf8(e.ClassName()) + QStringLiteral(" errore, messaggio : ") +
                QString::fromStdString(e.Message()) + QStringLiteral("g,h"));
  }
}

}  // namespace

void AssegnaRetta(retta& r, const std::string& sigla, int32_t index, const tSTLtype& astruct) {
  const tris& t = astruct.tri[static_cast<size_t>(index)];
  if (sigla == kAB) r = {t.a.X, t.b.X, t.a.Y, t.b.Y, t.a.Z, t.b.Z};
  if (sigla == kAC) r = {t.a.X, t.c.X, t.a.Y, t.c.Y, t.a.Z, t.c.Z};
  if (sigla == kBC) r = {t.b.X, t.c.X, t.b.Y, t.c.Y, t.b.Z, t.c.Z};
}

void doZCUT(float zheight, const tSTLtype& astruct, int32_t facetIndex, TPath3D& Path3D) {
  // The old path goes first, so a cut that raises later does not leave it in place.
  Path3D.Path().Clear();
  Path3D.Changed();
  const float zcut = zheight;
  tSlice slice;
  slice.Init();

  int32_t imin = facetIndex, imax = facetIndex;
  // An empty store makes imax -1, and the loop does not run.
  if (facetIndex == -1) {
    imin = 0;
    imax = astruct.size - 1;
  }
  for (int32_t i = imin; i <= imax; ++i) {
    tCrossing c;
    FindCrossedEdges(astruct.tri[static_cast<size_t>(i)], zcut, i, astruct, c);
    if (c.retta1ok && c.retta2ok) {
      AddReported(slice, PlanePoint(c.retta1, zcut), PlanePoint(c.retta2, zcut));
    }
  }

  ShowMessage(QString::fromStdString(IntToStr(slice.GetSegmCount())));
  const std::unique_ptr<TPathData> path = slice.toPath();
  Path3D.Path().Assign(std::move(*path));
  Path3D.Changed();
}
