#pragma once
// The section view: the a*b* plane at the page's lightness as a picture of
// display colours with its axes and labels, each profile's gamut outline cut
// at that lightness and each image's colours that lie near it. The mouse
// does nothing here (the page sets mode -1).
//
// A point of the plane is drawn at (a* / 128, b* / 128, 0); the picture
// lies just behind at z = -0.01 and spans a*, b* = -128..128. The earlier
// edition puts the picture at z = -0.05 and the image points at z = 0.2.

#include "viewer/app/GLCtrl.h"
#include "viewer/app/GLObj.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class cGamutObject3D;
struct ICmsTranslator;

class CGL2DGamutCtrl : public CGLCtrl
{
public:
    CGL2DGamutCtrl(const wxRect& rect, wxWindow* parent, CPageGamutInspector* owner, wxWindowID id);
    ~CGL2DGamutCtrl() override;

    void SetLightness(double value, int update) override;

    virtual void DrawBackground();
    virtual void DeleteBackgroundList();
    virtual void RequestBackground();
    // Translates the plane's picture at the current lightness and compiles
    // it with the axes and labels; the previous list stays when the
    // translation cannot be made. Call with the context current.
    virtual void BuildBackgroundList();

    unsigned GetBackgroundList() const { return m_backgroundList; }
    unsigned GetBackgroundTexture() const { return m_backgroundTexture; }
    // Lightness changes that translated the plane's picture.
    int GetBackgroundBuilds() const { return m_backgroundBuilds; }
    // Builds of the Lab-to-display transform tried so far.
    int GetTransformAttempts() const { return m_transformAttempts; }

protected:
    void DrawScene() override;

    unsigned m_backgroundList = 0;
    unsigned m_backgroundTexture = 0;
    ICmsTranslator* m_labToDisplay = nullptr;
    int m_backgroundBuilds = 0;
    // The inputs of the last build that failed: it is not tried again on
    // every paint, only once the profiles it is made from change.
    std::optional<std::string> m_failedTransformInputs;
    int m_transformAttempts = 0;
};

// A profile's outline at the drawable's lightness, in the item's display
// colour.
class CGL2DGamutObj : public CGLObj
{
public:
    CGL2DGamutObj();
    ~CGL2DGamutObj() override;

    HRESULT AttachItem(CDisplayItem* item) override;
    void Draw() override;
    void DeleteLists() override;
    void Build() override;
    virtual void BuildLists();

    unsigned GetSolidList() const { return m_solidList; }
    // The outline of the last build (L*, a*, b*), for tests and benchmarks.
    const PointList& GetOutline() const { return m_outline; }
    const cGamutObject3D* GetSolid() const { return m_solid.get(); }

protected:
    unsigned m_solidList = 0;
    std::unique_ptr<cGamutObject3D> m_solid;
    CDisplayProfile* m_profile = nullptr;
    PointList m_outline;
    // The faces could not be sampled: no need to try on every cut.
    bool m_solidFailed = false;
};

// An image's colours within 0.2 of the lightness (the earlier edition:
// within 1, smaller points), as points in the item's
// display colour.
class CGL2DImageObj : public CGLImageObj
{
public:
    CGL2DImageObj();
    ~CGL2DImageObj() override;

    void Draw() override;
    void DeleteLists() override;
    void Build() override;
    virtual void BuildPointList();

    unsigned GetPointList() const { return m_pointList; }
    // Points of the last build.
    std::size_t GetDrawnCount() const { return m_drawn; }

protected:
    unsigned m_pointList = 0;
    std::size_t m_drawn = 0;
};
