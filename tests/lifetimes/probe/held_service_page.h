// Never compiled: a page as the lifetime check must refuse it (tests/lifetimes).
class CustomerService;
class ToolsService;
class SafeEntriesFlow;
class ProbePage final : public QWidget
{
    std::unique_ptr<CustomerService> m_customers;
    ToolsService m_tools;
    SafeEntriesFlow &m_entries;
    std::shared_ptr<CustomerService> m_shared;
};
