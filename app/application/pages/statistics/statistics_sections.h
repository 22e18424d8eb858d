#pragma once

class SectionRegistry;

// The company's statistics.
void registerStatisticsSections(SectionRegistry &registry);
