#pragma once
// Layer contours to an 8-bit greyscale image: anti-aliased by exact area coverage, filled by
// the nonzero rule, drawn in bands of rows so an export never holds a whole screen. No
// widgets, no display.

#include <cstdint>
#include <vector>

#include "LayerSlicer.h"

// The image's size. Contours come in pixel coordinates, as the printer frame maps them
// (PrinterFrame.h): x the column and y the row from the image's top-left corner.
struct tRasterFrame {
  int32_t widthPx = 2000, heightPx = 2000;
};

// Row-major, top row first; 0 is dark (no resin cured), 255 fully lit.
struct tLayerImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint64_t litSum = 0;   // sum of all pixel values: the layer's area in 1/255 pixels
  bool clipped = false;  // some contour reaches beyond the plate; that part is left out
};

// A layer's contours on the screen in pixels: x to the right, y down, pixel (c, r) covering
// [c, c + 1) x [r, r + 1). Points that are not finite are left out with their edges.
struct tPixelLayer {
  int32_t width = 0, height = 0;
  std::vector<tContour> contours;
};

// Rows per band for an image of the given width: a band of bytes that stays in cache.
int32_t BandRows(int32_t width);

// Draws a pixel layer band by band, top to bottom. Coverage is kept only at the pixels an edge
// crosses; the runs between them are filled whole. The buffers are reused from layer to layer,
// so a worker allocates nothing once its first layer has been drawn.
// Takes an image as runs of one value, row after row, each left to right; a run may go on
// into the next rows.
class TRunSink {
 public:
  virtual ~TRunSink() = default;
  virtual void Run(uint8_t value, int64_t count) = 0;
};

class TBandRasteriser {
 public:
  // Takes the layer's edges; the layer itself is not kept.
  void Start(const tPixelLayer& layer);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Some contour reaches beyond the image; that part is left out.
  bool Clipped() const { return clipped_; }
  // Fills rows [top, top + rows) into out (rows x Width() bytes) and returns their sum. Bands
  // come top to bottom, each row once.
  uint64_t FillBand(int32_t top, int32_t rows, uint8_t* out);
  // The same rows as runs, without writing a pixel: a run-length coder then costs what the
  // runs cost, not the pixels.
  uint64_t FillBandRuns(int32_t top, int32_t rows, TRunSink& sink);

  // Edges of the layer's covered box, in pixels relative to its top left corner, y0 < y1.
  struct tEdge {
    double x0, y0, x1, y1, dir;
    int32_t top, bottom;  // the rows it crosses
  };
  // A run of cells of one row that some edge wrote to.
  struct tTouched {
    int32_t row, first, last;
  };

 private:
  void AddEdge(double x0, double y0, double x1, double y1);
  void Activate(int32_t bandTop, int32_t bandBottom);
  void GroupByRow(int32_t r0, int32_t r1);
  // put(value, count) takes the pixels in order.
  template <typename Put>
  uint64_t Fill(int32_t top, int32_t rows, Put& put);
  template <typename Put>
  void ResolveRow(int32_t row, const tTouched* touched, size_t n, Put& put, uint64_t& lit);

  int32_t width_ = 0, height_ = 0;
  bool clipped_ = false;
  int32_t left_ = 0, top_ = 0, columns_ = 0, rows_ = 0;  // the covered box
  std::vector<tEdge> edges_;
  std::vector<uint32_t> byTop_;   // edge indices by first row
  size_t nextByTop_ = 0;          // the first of byTop_ not yet active
  std::vector<uint32_t> active_;  // edges crossing the band, in the contours' order
  std::vector<uint32_t> fresh_, merged_;
  std::vector<float> cells_;  // signed coverage per cell of the band's rows; zero between uses
  std::vector<tTouched> touched_, byRow_;
  std::vector<size_t> rowStart_, rowNext_;
};

// The whole image of a layer, as the window's preview needs it, drawn band by band. The image's
// pixels are reused when it already has the frame's size. The first form takes contours already
// in pixels (PrinterFrame.h maps them) on an image of the frame's size.
void RasteriseLayer(const std::vector<tContour>& contours, const tRasterFrame& frame,
                    tLayerImage& image);
void RasteriseLayer(const tPixelLayer& layer, tLayerImage& image);
