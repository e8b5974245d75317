#pragma once
// The viewport's shaders: lit surfaces (point and directional lights, diffuse, ambient,
// specular, shininess, emissive, plus a light at the camera and a sky-and-ground fill), flat
// colour, and texture, each its own program so that a surface only pays for what its material uses.
// All take a depth bias that lets grid lines show on a surface lying in their plane.

#include <QMatrix4x4>
#include <QOpenGLShaderProgram>
#include <array>
#include <vector>

#include "rtl/Types.h"

struct TSceneLight {
  QVector4D Where;  // W = 1: point light position; W = 0: direction the light shines along
  QVector3D Color;
};

struct TLitMaterial {
  QVector4D Diffuse, Ambient, Specular, Emissive;
  float Shininess = 30;
};

QVector4D ColorVector(TAlphaColor c);

class TSurfaceProgram {
 public:
  static constexpr int kMaxLights = 8;
  TSurfaceProgram();  // compiles and links; the context must be current
  // Camera and lights of the frame; nothing is bound until a material is chosen.
  void SetFrame(const QMatrix4x4& viewProjection, const QVector3D& eye,
                const std::vector<TSceneLight>& lights);
  // Choosing a material binds its program; the model transform follows. frusta: for a
  // TGpuFrusta's instances instead of a mesh's vertices.
  void SetLit(const TLitMaterial& m, bool frusta = false);
  void SetColor(const QVector4D& color);
  void SetTexture(GLuint texture);  // texture unit 0
  void SetModel(const QMatrix4x4& model, float depthBias = 0);
  void Release();

 private:
  enum TKind { kLit, kColor, kTexture, kLitFrusta, kKinds };
  struct TStage {
    QOpenGLShaderProgram program;
    int mvp = -1, model = -1, normalMat = -1, depthBias = -1;
    bool frameSet = false;
  };
  void Use(TKind kind);
  void SetFrameUniforms(TKind kind);

  std::array<TStage, kKinds> stages_;
  TStage* current_ = nullptr;
  QMatrix4x4 viewProjection_;
  QVector3D eye_;
  std::vector<TSceneLight> lights_;
};
