-- Each task file's bytes as the line wrote them, with every version of its run: a task file
-- takes a few kilobytes, and with its bytes a line's history can be written back exactly as
-- it was (k6_sync --restore). Runs sent before keep null: their files are not known byte for
-- byte.
ALTER TABLE k6_store.run ADD COLUMN file_data bytea;
-- The bytes kept are those the row's size and hash describe.
ALTER TABLE k6_store.run ADD CONSTRAINT run_file_data CHECK (file_data IS NULL
    OR (octet_length(file_data) = file_bytes AND sha256(file_data) = sha256)) NOT VALID;

-- The line a login feeds, with its name, for the login itself: a restore writes back the
-- line's own history only, and only under the name its plant.conf gives. Null for a login
-- that feeds no line.
CREATE FUNCTION k6_store.login_line() RETURNS TABLE (line_id integer, name text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT l.line_id, l.name
    FROM k6_store.line_roles lr JOIN k6_store.line l ON l.line_id = lr.line_id
    WHERE lr.role_name = session_user
$$;
REVOKE ALL ON FUNCTION k6_store.login_line() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION k6_store.login_line() TO k6_line;

-- Whether the plant still holds a run's file as it was sent.
CREATE OR REPLACE VIEW k6.run_versions AS
SELECT l.name AS line, r.task_file, r.version, r.sent_at, r.started_at, r.ended_at, r.sheets,
       r.ng, r.file_bytes, r.sha256, r.run_id,
       NOT EXISTS (SELECT 1 FROM k6_store.run n WHERE n.line_id = r.line_id
                   AND n.task_file = r.task_file AND n.version > r.version) AS current,
       r.file_data IS NOT NULL AS file_kept
FROM k6_store.run r
JOIN k6_store.line l ON l.line_id = r.line_id;
