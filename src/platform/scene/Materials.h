/*
 * Holds the colours, shininess and texture that shapes are drawn with, and counts their changes. A
 * setter stores its value and then calls Changed() in the base class, so a viewport can compare
 * Revision() with the number it saw last. The count rises even when the new value equals the old
 * one.
 */
#pragma once
// Materials shared by the shapes that use them; owned by their component owner.

#include <QImage>
#include <QObject>

#include "rtl/Types.h"

class TMaterialSource : public QObject {
 public:
  explicit TMaterialSource(QObject* owner) : QObject(owner) {}
  // Bumped on every change so viewports know to repaint.
  uint64_t Revision() const { return revision_; }

 protected:
  void Changed() { ++revision_; }

 private:
  uint64_t revision_ = 0;
};

class TLightMaterialSource : public TMaterialSource {
 public:
  using TMaterialSource::TMaterialSource;
  TAlphaColor Diffuse() const { return diffuse_; }
  // The assignment binds tighter than the comma, so the colour is stored before the revision
  // rises.
  void SetDiffuse(TAlphaColor c) { diffuse_ = c, Changed(); }
  TAlphaColor Ambient() const { return ambient_; }
  void SetAmbient(TAlphaColor c) { ambient_ = c, Changed(); }
  TAlphaColor Emissive() const { return emissive_; }
  void SetEmissive(TAlphaColor c) { emissive_ = c, Changed(); }
  TAlphaColor Specular() const { return specular_; }
  void SetSpecular(TAlphaColor c) { specular_ = c, Changed(); }
  int Shininess() const { return shininess_; }
  void SetShininess(int s) { shininess_ = s, Changed(); }

 private:
  TAlphaColor diffuse_ = 0xFFFFFFFF;
  // 0xFF202020 is an opaque grey, 32 of 255 in each colour channel.
  TAlphaColor ambient_ = 0xFF202020;
  TAlphaColor emissive_ = 0x00000000;
  TAlphaColor specular_ = 0xFF606060;
  int shininess_ = 30;
};

class TColorMaterialSource : public TMaterialSource {
 public:
  using TMaterialSource::TMaterialSource;
  TAlphaColor Color() const { return color_; }
  void SetColor(TAlphaColor c) { color_ = c, Changed(); }

 private:
  TAlphaColor color_ = 0xFFFFFFFF;
};

class TTextureMaterialSource : public TMaterialSource {
 public:
  using TMaterialSource::TMaterialSource;
  const QImage& Texture() const { return texture_; }
  // Keeps a copy of the image.
  void SetTexture(const QImage& image) { texture_ = image.copy(), Changed(); }

 private:
  QImage texture_;
};
