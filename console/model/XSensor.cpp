/*
 * Keeps a point's lower-case text copies and its bounded list of value-write responses.
 */
#include "console/model/XSensor.h"

#include "common/text/TextCase.h"

namespace qvconsole {

void CXSensor::FillLowerCopies()
{
    // The name copy alone decides: once it is filled, later changes to name or description are not
    // copied again.
    if (!m_strNameLower.empty())
        return;
    m_strNameLower = m_strName;
    qvtext::StdStringToLower(m_strNameLower);
    m_strDescLower = m_strDesc;
    qvtext::StdStringToLower(m_strDescLower);
}

void CXSensor::AddValueRecord(qvwire::TTagValue value)
{
    m_lstValues.push_back(std::move(value));
    while (m_lstValues.size() > kMaxValueRecords)
        m_lstValues.pop_front();
}

} // namespace qvconsole
