#pragma once
// The solid view: the gamut solids of the profiles and the colours of the
// images in Lab space (x = a* x 0.005078125, y = L* x 0.01 - 0.5,
// z = -b* x 0.005078125), around the plane of the page's lightness with the
// picture of the a*b* plane laid on it and axis crosses at L* 0 and 100.
// Lighting, turning, panning and zooming come from the base.
//
// Opaque solids are drawn first, then the plane (depth-tested, writing no
// depth), then the translucent ones: a translucent solid and the plane show
// through each other, and a fully transparent solid hides nothing. The
// earlier edition draws the display-coloured items, then the others, then
// the plane, whose picture it lays mirrored in b*.

#include "viewer/app/GLCtrl.h"
#include "viewer/app/GLObj.h"

#include <cstdint>
#include <vector>

class CGL3DGamutCtrl : public CGLCtrl
{
public:
    CGL3DGamutCtrl(const wxRect& rect, wxWindow* parent, CPageGamutInspector* owner, wxWindowID id);
    ~CGL3DGamutCtrl() override;

    void SetLightness(double value, int update) override;

    virtual void DrawBackground();
    // Decodes the plane's picture from the program's resources (in memory),
    // uploads it as a texture and builds the background list.
    virtual void LoadBackgroundTexture();
    // The plane at the current lightness and the axis crosses. Call with
    // the context current.
    virtual void BuildBackgroundList();

    unsigned GetBackgroundList() const { return m_backgroundList; }
    unsigned GetTextureName() const { return m_textureName; }

protected:
    void DrawScene() override;

    // The decoded picture until it is uploaded: rows top first.
    struct Texture
    {
        int width = 0;
        int height = 0;
        unsigned format = 0; // GL_RGB or GL_RGBA
        std::vector<std::uint8_t> rows;
    };

    unsigned m_textureName = 0;
    Texture m_texture;
    unsigned m_backgroundList = 0;
};

// An image's colours as a cloud of points in their own display colours,
// mixed with the item's colour by its colour mode.
class CGL3DImageObj : public CGLImageObj
{
public:
    CGL3DImageObj();
    ~CGL3DImageObj() override;

    void Draw() override;
    void DeleteLists() override;
    void Build() override;
    virtual void BuildPointList();

    unsigned GetPointList() const { return m_pointList; }

protected:
    unsigned m_pointList = 0;
};
