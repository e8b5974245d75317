/*
 * Builds one shader program per surface kind and feeds it the uniforms for the frame, the material
 * and the model. SetFrame only stores the camera and lights; the first use of each program after
 * it uploads them. For a draw, a material setter must come first, because it binds the program
 * that SetModel then writes to. Release ends a run of draws and forgets the bound program.
 */
#include "SurfaceProgram.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include "rtl/SysUtils.h"
#include "viewport/GpuFrusta.h"

namespace {

// Shared by the mesh programs; LIT and TEXTURED switch on just the outputs that the matching
// fragment shader reads. The bias is multiplied by w because the GPU later divides z by w: with a
// bias of 0.001 and w = 5, z drops by 0.005 and the final depth by 0.001, the same at every
// distance.
const char* kVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTex;
uniform mat4 uMvp;
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform float uDepthBias;
// A surface painted again over a kept frame, maybe by another of these programs, must land on
// the depths it left there bit for bit.
invariant gl_Position;
#ifdef LIT
out vec3 vPos;
out vec3 vNormal;
#endif
#ifdef TEXTURED
out vec2 vTex;
#endif
void main() {
#ifdef LIT
  vPos = (uModel * vec4(aPos, 1.0)).xyz;
  vNormal = uNormalMat * aNormal;
#endif
#ifdef TEXTURED
  vTex = aTex;
#endif
  gl_Position = uMvp * vec4(aPos, 1.0);
  gl_Position.z -= uDepthBias * gl_Position.w;
}
)";

// Back faces (drawn only where a shape is two-sided) are lit from the side that is seen.
// A zero normal, which model files may carry, falls back to the face's own normal.
const char* kLitFragment = R"(
in vec3 vPos;
in vec3 vNormal;
uniform vec4 uDiffuse;
uniform vec4 uAmbient;
uniform vec4 uSpecular;
uniform vec4 uEmissive;
uniform float uShininess;
uniform int uLightCount;
uniform vec4 uLightWhere[8];
uniform vec3 uLightColor[8];
uniform vec3 uEye;
out vec4 fragColor;
void main() {
  vec3 toEye = normalize(uEye - vPos);
  vec3 n = vNormal;
  if (dot(n, n) < 1e-12) {
    n = cross(dFdx(vPos), dFdy(vPos));
    if (dot(n, toEye) < 0.0) n = -n;
  } else if (!gl_FrontFacing) {
    n = -n;
  }
  n = normalize(n);
  vec3 color = uEmissive.rgb + uAmbient.rgb;
  float lit = 0.0;
  for (int i = 0; i < uLightCount; ++i) {
    vec3 l = uLightWhere[i].w > 0.5 ? normalize(uLightWhere[i].xyz - vPos)
                                    : normalize(-uLightWhere[i].xyz);
    float diffuse = max(dot(n, l), 0.0);
    color += uDiffuse.rgb * uLightColor[i] * diffuse;
    lit += diffuse * max(uLightColor[i].r, max(uLightColor[i].g, uLightColor[i].b));
    if (diffuse > 0.0) {
      float s = pow(max(dot(n, normalize(l + toEye)), 0.0), uShininess);
      color += uSpecular.rgb * uLightColor[i] * s;
    }
  }
  // Where the scene's lights leave a face dark, a light at the camera and a soft light from
  // above the plate (scene Y grows downwards), less from below, take over: every face seen
  // reads by its turn, and faces the scene's lights already show keep their look.
  float head = max(dot(n, toEye), 0.0);
  float sky = 0.5 - 0.5 * n.y;
  color += uDiffuse.rgb * (0.5 * head + mix(0.08, 0.25, sky)) * max(1.0 - lit, 0.0);
  fragColor = vec4(min(color, vec3(1.0)), uDiffuse.a);
}
)";

const char* kColorFragment = R"(
uniform vec4 uColor;
out vec4 fragColor;
void main() { fragColor = uColor; }
)";

const char* kTextureFragment = R"(
in vec2 vTex;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = texture(uTexture, vTex); }
)";

// GLSL wants #version ahead of everything but comments and blanks, so the defines go between it
// and the body.
QByteArray Source(const char* defines, const char* body) {
  return QByteArray("#version 330 core\n") + defines + body;
}

}  // namespace

// Unpacks alpha, red, green, blue from the high byte down into x = red to w = alpha: 0x80FF0000
// becomes (1, 0, 0, 0.502).
QVector4D ColorVector(TAlphaColor c) {
  return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
          ((c >> 24) & 0xFF) / 255.0f};
}

TSurfaceProgram::TSurfaceProgram() {
  // These three arrays are indexed by TKind and must keep its order. The frusta entry has no LIT
  // define, so its vertex source has to declare vPos and vNormal by itself for kLitFragment to
  // link.
  const char* defines[kKinds] = {"#define LIT\n", "", "#define TEXTURED\n", ""};
  const char* vertices[kKinds] = {kVertex, kVertex, kVertex, TGpuFrusta::VertexSource()};
  const char* fragments[kKinds] = {kLitFragment, kColorFragment, kTextureFragment, kLitFragment};
  for (int k = 0; k < kKinds; ++k) {
    TStage& s = stages_[k];
    // The first step that fails ends the chain, and the exception carries that program's log.
    if (!s.program.addShaderFromSourceCode(QOpenGLShader::Vertex,
                                           Source(defines[k], vertices[k])) ||
        !s.program.addShaderFromSourceCode(QOpenGLShader::Fragment,
                                           Source(defines[k], fragments[k])) ||
        !s.program.link())
      throw Exception("Shader build failed: " + s.program.log().toStdString());
    // A uniform that a program does not use gets location -1, and setting it there does nothing.
    // SetModel can therefore write all four for every kind, though flat colour has no use for
    // uModel.
    s.mvp = s.program.uniformLocation("uMvp");
    s.model = s.program.uniformLocation("uModel");
    s.normalMat = s.program.uniformLocation("uNormalMat");
    s.depthBias = s.program.uniformLocation("uDepthBias");
  }
}

void TSurfaceProgram::SetFrame(const QMatrix4x4& viewProjection, const QVector3D& eye,
                               const std::vector<TSceneLight>& lights) {
  viewProjection_ = viewProjection;
  eye_ = eye;
  lights_ = lights;
  // Uniform values stay in a program until overwritten, so each one is marked stale here and
  // refreshed when it is next chosen.
  for (TStage& s : stages_) s.frameSet = false;
}

// Writes to the bound program, so Use binds it before calling this.
void TSurfaceProgram::SetFrameUniforms(TKind kind) {
  QOpenGLShaderProgram& p = stages_[kind].program;
  if (kind == kTexture) p.setUniformValue("uTexture", 0);
  if (kind != kLit && kind != kLitFrusta) return;
  // Lights beyond kMaxLights are ignored: with ten in the scene the first eight count. The lit
  // shader declares its arrays with a literal 8, which has to change together with kMaxLights.
  const int n = std::min<int>(static_cast<int>(lights_.size()), kMaxLights);
  QVector4D where[kMaxLights];
  QVector3D color[kMaxLights];
  for (int i = 0; i < n; ++i) where[i] = lights_[i].Where, color[i] = lights_[i].Color;
  p.setUniformValue("uEye", eye_);
  p.setUniformValue("uLightCount", n);
  // Sends the full arrays; entries from n on are zero vectors that the shader's loop, bounded by
  // uLightCount, does not reach.
  p.setUniformValueArray("uLightWhere", where, kMaxLights);
  p.setUniformValueArray("uLightColor", color, kMaxLights);
}

void TSurfaceProgram::Use(TKind kind) {
  TStage& s = stages_[kind];
  // Skips a bind when the program is already current. That holds only while nobody else binds a
  // program in between; code that does so needs Release first.
  if (current_ != &s) s.program.bind();
  current_ = &s;
  if (!s.frameSet) SetFrameUniforms(kind), s.frameSet = true;
}

void TSurfaceProgram::SetLit(const TLitMaterial& m, bool frusta) {
  Use(frusta ? kLitFrusta : kLit);
  QOpenGLShaderProgram& p = current_->program;
  p.setUniformValue("uDiffuse", m.Diffuse);
  p.setUniformValue("uAmbient", m.Ambient);
  p.setUniformValue("uSpecular", m.Specular);
  p.setUniformValue("uEmissive", m.Emissive);
  p.setUniformValue("uShininess", m.Shininess);
}

void TSurfaceProgram::SetColor(const QVector4D& color) {
  Use(kColor);
  current_->program.setUniformValue("uColor", color);
}

void TSurfaceProgram::SetTexture(GLuint texture) {
  Use(kTexture);
  auto* gl = QOpenGLContext::currentContext()->extraFunctions();
  // Unit 0 matches the uTexture value set in SetFrameUniforms.
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_2D, texture);
}

void TSurfaceProgram::SetModel(const QMatrix4x4& model, float depthBias) {
  // Without a chosen material there is no program to write to.
  if (current_ == nullptr) return;
  QOpenGLShaderProgram& p = current_->program;
  p.setUniformValue(current_->mvp, viewProjection_ * model);
  p.setUniformValue(current_->model, model);
  // The inverse transpose keeps normals perpendicular to their surface under uneven scaling: a
  // model stretched by 2 along X halves a normal's X. The fragment shader restores unit length.
  p.setUniformValue(current_->normalMat, model.normalMatrix());
  p.setUniformValue(current_->depthBias, depthBias);
}

void TSurfaceProgram::Release() {
  if (current_ != nullptr) current_->program.release();
  // Makes the next Use bind again, while the frame uniforms already uploaded stay valid.
  current_ = nullptr;
}
