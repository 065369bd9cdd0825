#pragma once
// Drawables of the OpenGL views: each turns one document item into display
// lists for the view that holds it. The base keeps the item, its colour
// transforms and the sampling density; subclasses compile their geometry
// in Build and call the lists in Draw. Every call that touches OpenGL runs
// with the owning view's context current (the view makes it so).
//
// The geometry itself (face grids, normals, boundary strips, image points)
// is computed by viewer/model/GamutDrawing, so it is tested without a
// display; this layer only hands it to OpenGL.

#include "viewer/geometry/PointList.h"
#include "viewer/model/GLTransform.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDisplayItem;
class CDisplayProfile;
class CGLCtrl;

class CGLObj
{
public:
    CGLObj();
    virtual ~CGLObj();
    CGLObj(const CGLObj&) = delete;
    CGLObj& operator=(const CGLObj&) = delete;

    // The item's transparency, 0..100 (0 without an item).
    virtual std::int32_t GetTransparency();
    // The item's colour mode in percent (0 without an item).
    virtual float GetColorMode();
    // Keeps the item and builds its two transforms; a failure leaves the
    // transform concerned missing and the drawable usable (it then draws
    // nothing). Returns the first failing engine result.
    virtual HRESULT AttachItem(CDisplayItem* item);
    // DeleteLists, then Build when the item is visible.
    virtual void Rebuild();
    virtual void Draw() = 0;
    virtual void DeleteLists() = 0;
    virtual void SetLightness(float lightness);
    // Sampling level 0 low, 1 medium, 2 high; the base keeps the level.
    virtual void SetQuality(int level);
    // Rebuilds the item-to-Lab transform from the item's profile.
    virtual HRESULT RefreshTransform();
    // An image on its colour space's default profile takes the current
    // default; 0 when its transform then cannot be built, else 1.
    virtual int RefreshImageTransform();
    // The same for an image whose chosen profile went away; 1 when it
    // changed, 0 otherwise.
    virtual int RefreshImageTransformFor();
    virtual void Build() = 0;

    // Whether the item is more than slightly transparent.
    bool IsTransparent();

    void SetOwner(CGLCtrl* owner) { m_owner = owner; }
    CGLCtrl* GetOwner() const { return m_owner; }
    CDisplayItem* GetItem() const { return m_item; }
    CGLTransform* GetTransform() const { return m_transform.get(); }
    float GetLightness() const { return m_lightness; }
    int GetGridSize() const { return m_gridSize; }

protected:
    // Rebuilds the image's transform from its chosen profile after taking
    // the current default; 0 on failure.
    int ReloadDefaultImageProfile();

    CDisplayItem* m_item = nullptr;
    float m_lightness = 50.0f;
    std::unique_ptr<CGLTransform> m_transform;
    CGLCtrl* m_owner = nullptr;
    int m_gridSize = 11;
    int m_maxGridSize = 17;
};

// A profile's gamut as a shaded solid and, when asked, a wire frame: from
// the faces of the device cube for three and four channels, from the
// engine's gamut boundary otherwise.
class CGL3DGamutObj : public CGLObj
{
public:
    CGL3DGamutObj();
    ~CGL3DGamutObj() override;

    HRESULT AttachItem(CDisplayItem* item) override;
    void Draw() override;
    void DeleteLists() override;
    void SetQuality(int level) override;
    void Build() override;
    virtual void BuildLists();

    unsigned GetSolidList() const { return m_solidList; }
    unsigned GetWireList() const { return m_wireList; }

protected:
    unsigned m_solidList = 0;
    unsigned m_wireList = 0;
    std::vector<float> m_normals;
    int m_normalHues = 0;
    int m_normalBands = 0;
    CDisplayProfile* m_profile = nullptr;
};

// An image's colours as Lab points; the section and solid views draw them.
class CGLImageObj : public CGLObj
{
public:
    CGLImageObj();
    ~CGLImageObj() override;

    void SetQuality(int level) override;
    // Samples the image into m_points; kept while points are held.
    virtual void ResamplePoints();
    // Drops the points so that the next ResamplePoints takes them again.
    void DropPoints();

    const PointList& GetPoints() const { return m_points; }
    int GetStep() const { return m_step; }

protected:
    PointList m_points;
    int m_step = 1;
};
