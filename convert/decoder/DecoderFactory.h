// Decoder factories and creation by media type.
#pragma once

#include <string>

#include "IDecoder.h"

namespace zunconvert {

class IDecoderFactory {
public:
    virtual ~IDecoderFactory() = default;
    virtual std::string GetName() = 0;
    virtual bool IsSupportMediaType(int mediaType) = 0;
    // Creates and initialises a decoder; null when the type is not offered or Init fails.
    virtual IDecoder* CreateDecoder(int mediaType, int width, int height) = 0;
    virtual void DestroyDecoder(IDecoder* decoder);
};

class CDecoderFacory_FFmpeg : public IDecoderFactory {
public:
    std::string GetName() override;
    bool IsSupportMediaType(int mediaType) override;
    IDecoder* CreateDecoder(int mediaType, int width, int height) override;
};

class CDecoderFactory_TuroboJpeg : public IDecoderFactory {
public:
    std::string GetName() override;
    bool IsSupportMediaType(int mediaType) override;
    IDecoder* CreateDecoder(int mediaType, int width, int height) override;
};

// Decoder class for a media type, without Init; null when there is none.
IDecoder* CreateDecoderByMediaType(int mediaType);

// Uninit and delete; nothing for null.
void ReleaseDecoder(IDecoder* decoder);

int GetH265DecoderType();
void SetH265DecoderType(int type);

}  // namespace zunconvert
