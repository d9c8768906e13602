#pragma once
// A gateway with points loaded from a description, and a document naming it, for the
// platform data page's tests. The page is built on the document alone, not inside a window.
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <QMdiArea>

#include <functional>
#include <string>

namespace dbpagetest {

using namespace qvconsole;

struct TPointDef {
    std::string name;
    std::string desc;
    int dom = 0;
    int uom = 0;
    int acc = 0;
};

class DbPageFixture : public ::testing::Test {
protected:
    DbPageFixture()
    {
        box.m_strSN = "SN-DB";
        box.m_strName = "一号网关";
        box.m_strDesc = "泵房";
        doc.m_pBox = &box;
    }

    // Loads n points (handles 1..n) named by `def` into the gateway.
    void LoadPoints(int n, const std::function<TPointDef(int)>& def) { LoadPointsInto(box, n, def); }
    static void LoadPointsInto(CXBox& box, int n, const std::function<TPointDef(int)>& def)
    {
        Json::Value sensors(Json::arrayValue);
        for (int i = 0; i < n; ++i) {
            const TPointDef p = def(i);
            Json::Value s(Json::objectValue);
            s["name"] = p.name;
            s["desc"] = p.desc;
            s["handle"] = i + 1;
            s["dom"] = p.dom;
            s["uom"] = p.uom;
            s["acc"] = p.acc;
            s["enb"] = 1;
            sensors.append(s);
        }
        Json::Value dev(Json::objectValue);
        dev["sn"] = box.m_strSN;
        dev["ver"] = 1;
        dev["name"] = box.m_strName;
        dev["desc"] = box.m_strDesc;
        dev["sensors"] = sensors;
        Json::Value root(Json::objectValue);
        root["devices"].append(dev);
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        box.m_strDescJson = Json::writeString(b, root);
        ASSERT_EQ(box.LoadDescription(), 0);
        ASSERT_EQ(box.m_lstSensors.size(), static_cast<std::size_t>(n));
    }
    void LoadNumbered(int n)
    {
        LoadPoints(n, [](int i) { return TPointDef{"P" + std::to_string(i + 1), "点" + std::to_string(i + 1)}; });
    }

    QMdiArea area;
    CModuleMultiDocTemplate tmpl{&area};
    CXDb db;
    CXBox box{&db};
    CBoxDoc doc{tmpl};
};

} // namespace dbpagetest
