#pragma once

class SectionRegistry;

// The credential vault's pages: its devices and the import of technical codes.
void registerVaultSections(SectionRegistry &registry);
