#pragma once
// The pictures a viewport keeps of its scene (all but the shapes on top): the last complete
// still frame, the frame drawn while things move (big models by their stand-ins), and a still
// frame being drawn in parts over several turns of the event loop. On a software renderer one
// whole frame of a big model holds the window's thread for hundreds of milliseconds; a part
// holds it for a bounded number of triangles. Made and destroyed with the context current.

#include <QOpenGLExtraFunctions>
#include <QSize>
#include <cstdint>
#include <deque>

#include "viewport/OverlayPass.h"
#include "viewport/SceneRenderer.h"

// Triangles of a still frame drawn in one turn of the event loop: a scene of fewer is drawn
// whole at once, as are frames of a viewport whose buffers cannot be kept.
inline constexpr int64_t kPartTriangles = 50'000;
// Bytes of mesh data sent to the GPU in one part: a big model's first upload goes in pieces.
inline constexpr int64_t kPartUploadBytes = 4 << 20;

struct TShownFrame {
  bool Drew = false;   // the scene's surfaces were drawn for this frame
  bool Still = false;  // the target shows the complete still frame
};

class TKeptFrames {
 public:
  TKeptFrames(QOpenGLExtraFunctions& gl, TSceneRenderer& renderer);
  // Puts the scene of this key into the target: the kept still frame if it shows this key, or
  // a small scene drawn whole; else the moving frame (the still one comes by DrawPart).
  TShownFrame Show(const TControl3D& root, const TCameraView& view, TAlphaColor background,
                   uint64_t key, QSize size, GLuint target);
  bool DrawPart(const TControl3D& root, const TCameraView& view, TAlphaColor background,
                uint64_t key, QSize size, GLuint target);
  // Parts are still being drawn by the GPU (on a software renderer, by its threads after the
  // calls returned): the next part waits while kPartsInFlight are. Parts queued faster than
  // they are drawn would hold whatever frame comes meanwhile (an overlay's change, a move)
  // until all are done; one queued behind the one drawn keeps the GPU busy.
  bool PartInFlight();
  ~TKeptFrames();

 private:
  TShownFrame Whole(const TControl3D& root, const TCameraView& view, TAlphaColor background,
                    uint64_t key, QSize size, GLuint target);
  bool Moving(const TControl3D& root, const TCameraView& view, TAlphaColor background, uint64_t key,
              QSize size, GLuint target);

  QOpenGLExtraFunctions& gl_;
  TSceneRenderer& renderer_;
  std::unique_ptr<TSceneCache> still_, moving_, parts_;
  TPartCursor cursor_;
  uint64_t partsKey_ = 0;
  bool partsStarted_ = false;
  static constexpr size_t kPartsInFlight = 2;
  std::deque<GLsync> partsDone_;
};
