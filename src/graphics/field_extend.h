// Field definition texts: the keyword text that describes a field (the 3D
// stage of a battle): background, sky, camera with its limits and speeds,
// perspective, light, ambient colour, fog, shadows and glare. The field map
// reads one into its FieldDefinition.
#pragma once

#include <cstdint>

#include "graphics/text_loader.h"
#include "olib/field_services.h"

class CFieldExtend : public CTextLoader {
public:
    // Fills the given record, which it does not own.
    explicit CFieldExtend(FieldDefinition* definition);
    ~CFieldExtend() override;
    bool ParseToken(char* first) override;

private:
    // The next count reals, all required; false after reporting the message.
    bool Reals(float* out, int count, const char* message);
    // Three integers r, g, b, all required.
    bool Colour(std::int32_t (&rgb)[3], const char* message);

    FieldDefinition* definition_;
};

// The program's default field definition, built at start-up with the
// defaults for the configured screen.
extern FieldDefinition DefaultFieldDefinition;
void InitDefaultFieldDefinition();
