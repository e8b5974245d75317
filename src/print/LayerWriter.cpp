#include "LayerWriter.h"

#include "GooFile.h"
#include "Sl1Archive.h"

std::unique_ptr<TLayerWriter> NewLayerWriter(TFileFormat format, const std::string& path) {
  return format == TFileFormat::goo ? NewGooWriter(path) : NewSl1Writer(path);
}
