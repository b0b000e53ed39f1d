#pragma once

#include <QVector>

// A process-wide list of descriptors of one kind.
template <class T>
class Factory
{
public:
    static Factory* instance()
    {
        if (!pFactory)
            pFactory = new Factory();
        return pFactory;
    }

    QVector<T> items;

private:
    Factory() = default;
    static Factory* pFactory;
};

template <class T>
Factory<T>* Factory<T>::pFactory = nullptr;
