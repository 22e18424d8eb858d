#pragma once

class SectionRegistry;

// The password safe, opened by the shields (sidebar header, drawer, dashboard).
void registerSafeSections(SectionRegistry &registry);
