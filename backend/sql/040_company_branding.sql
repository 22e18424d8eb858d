-- Company logos: one folder per company, named by its id. Members read their company's
-- logos for letterheads; only owners and administrators store or remove them.
insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
values ('company-branding', 'company-branding', false, 5242880,
        array['image/png', 'image/jpeg', 'image/webp', 'image/svg+xml'])
on conflict (id) do nothing;

-- The company id from an object path, or null when the first folder is not one
-- (so a stray path is refused instead of failing the cast).
create function public.branding_company_id(p_name text) returns uuid
language sql immutable as $$
  select case when (storage.foldername(p_name))[1] ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
              then ((storage.foldername(p_name))[1])::uuid end
$$;
grant execute on function public.branding_company_id(text) to authenticated, service_role;

create policy company_branding_select on storage.objects for select to authenticated
  using (bucket_id = 'company-branding' and public.is_company_member(public.branding_company_id(name)));
create policy company_branding_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'company-branding'
              and public.has_company_role(public.branding_company_id(name), array['owner', 'admin']));
create policy company_branding_update on storage.objects for update to authenticated
  using (bucket_id = 'company-branding'
         and public.has_company_role(public.branding_company_id(name), array['owner', 'admin']))
  with check (bucket_id = 'company-branding'
              and public.has_company_role(public.branding_company_id(name), array['owner', 'admin']));
create policy company_branding_delete on storage.objects for delete to authenticated
  using (bucket_id = 'company-branding'
         and public.has_company_role(public.branding_company_id(name), array['owner', 'admin']));
