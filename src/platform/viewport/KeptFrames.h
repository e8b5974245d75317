#pragma once
// The pictures a viewport keeps of its scene (all but the shapes on top): the last complete
// still frame, the frame drawn while things move (big models by their stand-ins), and a still
// frame being drawn in parts over several turns of the event loop. On a software renderer one
// whole frame of a big model holds the window's thread for hundreds of milliseconds; a part
// holds it for a bounded number of triangles. When only surfaces' paints change (a model
// selected), the kept still frame is recoloured where they show, in parts too, instead of being
// drawn again. Made and destroyed with the context current.

#include <QOpenGLExtraFunctions>
#include <QSize>
#include <cstdint>
#include <deque>
#include <optional>

#include "viewport/OverlayPass.h"
#include "viewport/Repaint.h"
#include "viewport/SceneRenderer.h"

// Triangles of a still frame drawn in one turn of the event loop: a scene of fewer is drawn
// whole at once, as are frames of a viewport whose buffers cannot be kept.
inline constexpr int64_t kPartTriangles = 50'000;
// Bytes of mesh data sent to the GPU in one part: a big model's first upload goes in pieces.
inline constexpr int64_t kPartUploadBytes = 4 << 20;

// What a scene's picture depends on: everything, and everything but the surfaces' paints.
struct TSceneKeys {
  uint64_t Whole = 0, Shape = 0;
};

struct TShownFrame {
  bool Drew = false;        // the scene's surfaces were drawn for this frame
  bool Still = false;       // the target shows the complete still frame
  bool Repainting = false;  // it shows the kept still frame while it is being recoloured
  bool Recoloured = false;  // a part of recolouring the kept still frame was drawn for it
};

struct TPartDrawn {
  bool Complete = true;
  bool Repaint = false;  // the part recoloured the kept still frame
};

class TKeptFrames {
 public:
  TKeptFrames(QOpenGLExtraFunctions& gl, TSceneRenderer& renderer);
  // Puts the scene of these keys into the target: the kept still frame if it shows them, or
  // recoloured when only paints changed (a small recolouring at once, a big one in parts), or
  // a small scene drawn whole; else the moving frame (the still one comes by DrawPart).
  TShownFrame Show(const TControl3D& root, const TCameraView& view, TAlphaColor background,
                   TSceneKeys keys, QSize size, GLuint target);
  TPartDrawn DrawPart(const TControl3D& root, const TCameraView& view, TAlphaColor background,
                      TSceneKeys keys, QSize size, GLuint target);
  // A recolouring of the kept still frame is under way.
  bool Repainting() const { return repaint_.has_value(); }
  // Parts are still being drawn by the GPU (on a software renderer, by its threads after the
  // calls returned): the next part waits while kPartsInFlight are. Parts queued faster than
  // they are drawn would hold whatever frame comes meanwhile (an overlay's change, a move)
  // until all are done; one queued behind the one drawn keeps the GPU busy.
  bool PartInFlight();
  ~TKeptFrames();

 private:
  // A picture and what it shows: the scene's keys and the paints its surfaces were drawn in.
  struct TPicture {
    std::unique_ptr<TSceneCache> Cache;
    uint64_t Shape = 0;
    TPaints Paints;
  };
  struct TRepaint {
    uint64_t Key = 0;
    TNodeSet Nodes;
    TPartCursor Cursor;
    bool Copied = false;  // the kept still frame is in the buffer of parts
  };
  TShownFrame Whole(const TControl3D& root, const TCameraView& view, TAlphaColor background,
                    TSceneKeys keys, QSize size, GLuint target);
  bool Moving(const TControl3D& root, const TCameraView& view, TAlphaColor background, uint64_t key,
              QSize size, GLuint target);
  std::optional<TShownFrame> Recolour(const TControl3D& root, const TCameraView& view,
                                      TSceneKeys keys, QSize size, GLuint target);
  bool StartRepaint(const TControl3D& root, TSceneKeys keys);
  bool CopyForRepaint(QSize size, GLuint target);
  bool RepaintPart(const TControl3D& root, const TCameraView& view, QSize size, GLuint target);
  void Fence();  // after a part: PartInFlight until the GPU has drawn it

  QOpenGLExtraFunctions& gl_;
  TSceneRenderer& renderer_;
  TPicture still_, parts_;
  std::unique_ptr<TSceneCache> moving_;
  TPartCursor cursor_;
  uint64_t partsKey_ = 0;
  bool partsStarted_ = false;
  std::optional<TRepaint> repaint_;  // into the buffer of parts
  static constexpr size_t kPartsInFlight = 2;
  std::deque<GLsync> partsDone_;
};
